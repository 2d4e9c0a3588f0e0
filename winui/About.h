#pragma once

// The About window on Windows: what Kestrale is, its version, the steps of
// its use, an example command line and the way to its guide. Modal over its
// owner; Enter, Esc and Close close it.

#include <windows.h>

#include <string>

namespace kestrale::winui {

// The controls' ids: the tests find the controls by them.
enum TAboutControlId : int {
    idAboutDescription = 200,
    idAboutVersion = 201,
    idAboutCredit = 202,
    idAboutStepsHeading = 203,
    idAboutSteps = 204,
    idAboutRemember = 205,
    idAboutExampleHeading = 206,
    idAboutExample = 207,
    idAboutSupport = 208,
    idAboutGuide = 209,
    idAboutClose = IDOK,
};

// Shows the About window over owner until it is closed.
void ShowAbout(HWND owner);

// Where the user's guide is: beside the program.
std::wstring GuidePath();

} // namespace kestrale::winui
