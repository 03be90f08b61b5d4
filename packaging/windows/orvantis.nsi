; The Windows installer: the portable folder into Program Files (all users)
; or the user's own programs folder (this user only), Start-menu entries for
; the program and the demo, an uninstaller, and the entry in Windows' list
; of installed programs. scripts/windows-build.sh defines VERSION, SOURCE
; (the portable folder) and OUTFILE. Silent: /S, with /AllUsers or
; /CurrentUser (the default) and /D=folder.

; A 64-bit installer for a 64-bit program (Program Files, not (x86)).
Target amd64-unicode
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR Orvantis
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!include MultiUser.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvantis"

Name "Orvantis ${VERSION}"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
; Our name at the foot of the pages, not the installer maker's.
BrandingText "Orvantis ${VERSION}"

!define MUI_ICON "${SOURCE}\image\app_icon_trimmed.ico"
!define MUI_UNICON "${SOURCE}\image\app_icon_trimmed.ico"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include FileFunc.nsh

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Orvantis"
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcuts start in Documents, never in the program's folder (for
  ; all users, Program Files, which a user can't write): the working folder
  ; of a shortcut is the output path when it is made. For this user, their
  ; Documents; for all users, the shared (Public) Documents everyone writes.
  CreateDirectory "$SMPROGRAMS\Orvantis"
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\Orvantis\Orvantis.lnk" "$INSTDIR\orvantis.exe"
  CreateShortcut "$SMPROGRAMS\Orvantis\Orvantis demo.lnk" "$INSTDIR\orvantis-demo.exe"
  CreateShortcut "$SMPROGRAMS\Orvantis\Uninstall Orvantis.lnk" "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"

  ; SHCTX: HKLM for all users, HKCU for this user (MultiUser.nsh sets it).
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Orvantis"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Orvantis authors"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvantis.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  ; The size the program list shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Orvantis\Orvantis.lnk"
  Delete "$SMPROGRAMS\Orvantis\Orvantis demo.lnk"
  Delete "$SMPROGRAMS\Orvantis\Uninstall Orvantis.lnk"
  RMDir "$SMPROGRAMS\Orvantis"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The installed folders alone, never the whole of a folder the user chose.
  RMDir /r "$INSTDIR\config"
  RMDir /r "$INSTDIR\image"
  RMDir /r "$INSTDIR\ui"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  RMDir "$INSTDIR"
SectionEnd
