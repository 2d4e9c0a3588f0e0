; The Windows installer, for 64-bit Windows: a wizard for people who
; double-click it, and a silent install for administrators.
;
;   kestrale-VERSION-win64-setup.exe [/S] [/CurrentUser | /AllUsers] [/D=FOLDER]
;   uninstall.exe [/S] [/CurrentUser | /AllUsers]
;
; Per user (the default without administrator rights) it installs into the
; user's own programs folder and registers under HKCU\Software\Classes; for
; all users (the default with them) into Program Files and HKLM. Built by
; cmake/WindowsInstaller.cmake, which defines:
;   VERSION      the build's version, four numbers
;   OUTFILE      the installer to write
;   COMMAND      kestrale.exe          WINDOW      kestrale-window.exe
;   GUIDE        guide.html            LICENSE     the MIT licence
;   NOTICES      THIRD-PARTY.txt       ICON        the program's icon
;   WIZARD       the picture beside the first and last pages

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all

!define PRODUCT "Kestrale"
!define PUBLISHER "Kestrale developers"
; Where the install keeps its folder and mode, in HKCU or HKLM.
!define APP_KEY "Software\Kestrale"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrale"
; The file type of .zxb files.
!define PROGID "Kestrale.zxb"
; The verb on every file, and the decrypting one on .zxb files: on the
; extension itself, so that it stays when the user picks another program to
; open them with.
!define ENCRYPT_VERB "Software\Classes\*\shell\Kestrale.Encrypt"
!define ZXB_VERBS "Software\Classes\SystemFileAssociations\.zxb"
!define DECRYPT_VERB "${ZXB_VERBS}\shell\Kestrale.Decrypt"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
; An upgrade finds the earlier install in the same mode.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 Kestrale developers. MIT licence."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, which encrypts and decrypts files under a pass phrase.$\r$\n$\r$\nIt adds ${PRODUCT} to the Start menu, opens .zxb files in its window, and puts $\"Encrypt with ${PRODUCT}$\" in Explorer's menu for files.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MULTIUSER_PAGE_CUSTOMFUNCTION_LEAVE KeepGivenFolder
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsTheUser
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The folder given with /D, which wins over the mode's.
Var GivenFolder

Function .onInit
  StrCpy $GivenFolder $INSTDIR
  !insertmacro MULTIUSER_INIT
  Call KeepGivenFolder
FunctionEnd

Function KeepGivenFolder
  ${If} $GivenFolder != ""
    StrCpy $INSTDIR $GivenFolder
  ${EndIf}
FunctionEnd

; The installer may run elevated (an administrator installing for one user
; too): the window started from the last page runs as the user, through the
; shell, so that Explorer's drags and the verbs' files reach it.
Function StartAsTheUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\kestrale-window.exe"'
FunctionEnd

; An uninstaller removes the install it belongs to, the one in its own
; folder, whatever the registry's other mode holds.
Function un.onInit
  StrCpy $1 $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ReadRegStr $2 HKCU "${APP_KEY}" "InstallLocation"
  ReadRegStr $3 HKLM "${APP_KEY}" "InstallLocation"
  ${If} $2 == $1
    Call un.MultiUser.InstallMode.CurrentUser
  ${ElseIf} $3 == $1
    ${If} $MultiUser.Privileges != "Admin"
    ${AndIf} $MultiUser.Privileges != "Power"
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} was installed for all users: remove it as an administrator." /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
    Call un.MultiUser.InstallMode.AllUsers
  ${EndIf}
  StrCpy $INSTDIR $1
FunctionEnd

; A Kestrale still running keeps its program from being replaced or
; removed: its window on this desktop, or a program that cannot be opened
; for writing (a command line coding, a window in another session). The
; user is asked to close it; silent, the run ends with status 2 and changes
; nothing.
!macro CLOSE_KESTRALE UN
Function ${UN}CloseKestrale
  look:
  FindWindow $0 "#32770" "${PRODUCT}"
  StrCmp $0 0 0 ask
  StrCpy $1 "$INSTDIR\kestrale.exe"
  Call ${UN}Writable
  StrCmp $0 0 ask
  StrCpy $1 "$INSTDIR\kestrale-window.exe"
  Call ${UN}Writable
  StrCmp $0 0 ask
  Return
  ask:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT} is running. Close its window, or wait for its coding to end, then click Retry." \
    /SD IDCANCEL IDRETRY look
  SetErrorLevel 2
  Quit
FunctionEnd

; $0: 1 when $1 is missing or may be written, 0 when it is in use.
Function ${UN}Writable
  StrCpy $0 1
  IfFileExists "$1" 0 done
  ClearErrors
  FileOpen $2 "$1" a
  IfErrors 0 +3
  StrCpy $0 0
  Goto done
  FileClose $2
  done:
FunctionEnd
!macroend
!insertmacro CLOSE_KESTRALE ""
!insertmacro CLOSE_KESTRALE "un."

; SHCTX below is HKLM for all users and HKCU for one: MultiUser sets the
; shell's context with the mode.

; A file that cannot be written ends the install instead of being skipped.
AllowSkipFiles off

Section "${PRODUCT}"
  Call CloseKestrale
  ; An earlier version in another folder (a new one given with /D) is
  ; removed first, so that one install and one entry remain.
  ReadRegStr $0 SHCTX "${APP_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S /$MultiUser.InstallMode _?=$0' $1
    ${If} $1 != 0
      MessageBox MB_OK|MB_ICONSTOP "The earlier ${PRODUCT} in $0 could not be removed." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=kestrale.exe" "${COMMAND}"
  File "/oname=kestrale-window.exe" "${WINDOW}"
  File "/oname=guide.html" "${GUIDE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=THIRD-PARTY.txt" "${NOTICES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr SHCTX "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${APP_KEY}" "InstallMode" "$MultiUser.InstallMode"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestrale-window.exe" "" \
    "$INSTDIR\kestrale-window.exe" 0 SW_SHOWNORMAL "" "Encrypt and decrypt files under a pass phrase"

  ; .zxb files: their own type, which opens them listed in the window. Only
  ; the extension that is Kestrale's own is claimed.
  WriteRegStr SHCTX "Software\Classes\.zxb" "" "${PROGID}"
  WriteRegStr SHCTX "Software\Classes\.zxb\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${PRODUCT} encrypted file"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\kestrale-window.exe",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell" "" "open"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kestrale-window.exe" "%1"'
  ; The menu's text: MUIVerb where the shell reads it, the key's own value
  ; where it does not.
  WriteRegStr SHCTX "${DECRYPT_VERB}" "" "Decrypt with ${PRODUCT}"
  WriteRegStr SHCTX "${DECRYPT_VERB}" "MUIVerb" "Decrypt with ${PRODUCT}"
  WriteRegStr SHCTX "${DECRYPT_VERB}" "Icon" '"$INSTDIR\kestrale-window.exe",0'
  WriteRegStr SHCTX "${DECRYPT_VERB}" "MultiSelectModel" "Player"
  WriteRegStr SHCTX "${DECRYPT_VERB}\command" "" '"$INSTDIR\kestrale-window.exe" "%1"'

  ; Every other file. Explorer starts the command once for each file
  ; selected ("Player": any number of them); the window of the first start
  ; takes the files of the others.
  WriteRegStr SHCTX "${ENCRYPT_VERB}" "" "Encrypt with ${PRODUCT}"
  WriteRegStr SHCTX "${ENCRYPT_VERB}" "MUIVerb" "Encrypt with ${PRODUCT}"
  WriteRegStr SHCTX "${ENCRYPT_VERB}" "Icon" '"$INSTDIR\kestrale-window.exe",0'
  WriteRegStr SHCTX "${ENCRYPT_VERB}" "MultiSelectModel" "Player"
  WriteRegStr SHCTX "${ENCRYPT_VERB}" "AppliesTo" "NOT System.FileExtension:=.zxb"
  WriteRegStr SHCTX "${ENCRYPT_VERB}\command" "" '"$INSTDIR\kestrale-window.exe" "%1"'

  ; Apps & features: one entry, which an upgrade overwrites.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrale-window.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S /$MultiUser.InstallMode'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size of what it installed, in KiB (not of the folder, which may
  ; hold the user's files too).
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Explorer shows the new type and verbs at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; Everything the install wrote, and nothing else: files the user put in the
; folder stay, and with them the folder.
Section "Uninstall"
  Call un.CloseKestrale
  ; The programs first: one that cannot be removed leaves the install whole,
  ; its entry included, to be removed again.
  ClearErrors
  Delete "$INSTDIR\kestrale.exe"
  Delete "$INSTDIR\kestrale-window.exe"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT}'s programs in $INSTDIR could not be removed: close ${PRODUCT} and remove it again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Delete "$INSTDIR\guide.html"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The extension is left to another program that has since claimed it.
  ReadRegStr $0 SHCTX "Software\Classes\.zxb" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.zxb" ""
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\.zxb\OpenWithProgids" "${PROGID}"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "Software\Classes\.zxb\OpenWithProgids"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "Software\Classes\.zxb"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "${DECRYPT_VERB}"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "${ZXB_VERBS}\shell"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "${ZXB_VERBS}"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "Software\Classes\SystemFileAssociations"
  DeleteRegKey SHCTX "${ENCRYPT_VERB}"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "Software\Classes\*\shell"
  DeleteRegKey /IfNoSubkeys /IfNoValues SHCTX "Software\Classes\*"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${APP_KEY}"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
