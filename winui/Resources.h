#pragma once

// The resources of the Windows programs (winui/kestrale.rc); read by the
// resource compiler as well as by C++, so plain macros only.

// The program's icon: the first icon of a program is the one the shell shows.
#define IDI_KESTRALE 1

// The pictures of the window, each rendered by the build at every scale of
// KESTRALE_PICTURE_SCALES (tools/render_pictures.cpp) and stored as a PNG
// under KESTRALE_PICTURE_RESOURCE(picture, index of the scale).
#define KESTRALE_PICTURE_SCALES 100, 125, 150, 175, 200, 250, 300
#define KESTRALE_PICTURE_SCALE_COUNT 7
#define KESTRALE_PICTURE_RESOURCE(picture, scale) ((picture) * 10 + (scale))

#define IDP_BANNER 10                 // 517 x 93, the main and About windows' banner
#define IDP_BANNER_COLUMN 11          // 1 x 93, its right edge, to extend it
#define IDP_STRIP_41 12               // 517 x 41, a region's heading strip
#define IDP_STRIP_37 13               // 517 x 37, the lower one
#define IDP_LOGO 14                   // 105 x 45, the About window's logo
#define IDP_TOOL_ADD_FILE 15          // 32 x 32, the tool buttons' pictures
#define IDP_TOOL_ADD_FILE_DISABLED 16
#define IDP_TOOL_REMOVE_FILE 17
#define IDP_TOOL_REMOVE_FILE_DISABLED 18
#define IDP_TOOL_OPEN_FILE 19
#define IDP_TOOL_OPEN_FILE_DISABLED 20
#define IDP_LIST_ADD_FILE 21          // 16 x 16, the image list's four pictures
#define IDP_LIST_PADLOCK 22
#define IDP_LIST_OPEN_FILE 23
#define IDP_LIST_REMOVE_FILE 24
#define IDP_STATE_DONE 25             // 16 x 16, a row's state after a run
#define IDP_STATE_FAILED 26
#define IDP_STATE_CANCELLED 27
