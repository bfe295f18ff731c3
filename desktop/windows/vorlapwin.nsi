; The Windows installer of VorlapWin (NSIS): VorlapWin.exe and vorlap-pad.exe under Program
; Files, a Start-menu entry, and an uninstaller that Windows lists under installed apps. It
; shows the licence first. desktop/windows/CMakeLists.txt passes the version, the output file
; and the files to install:
;   VERSION OUTFILE VORLAPWIN PAD ICON LICENSE FLTK_NOTICE QRENCODE_NOTICE
; /S installs (and the uninstaller removes) without a window.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VorlapWin"

Name "VorlapWin ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VorlapWin"
BrandingText "VorlapWin ${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "VorlapWin"
  ; The Start-menu entry is every user's, as the program folder is.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=VorlapWin.exe" "${VORLAPWIN}"
  File "/oname=vorlap-pad.exe" "${PAD}"
  ; The tray icon, read from the working folder, which the Start-menu entry makes this one.
  File "/oname=vorlap.ico" "${ICON}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  SetOutPath "$INSTDIR\licences"
  File "/oname=fltk.txt" "${FLTK_NOTICE}"
  File "/oname=qrencode.txt" "${QRENCODE_NOTICE}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\VorlapWin"
  CreateShortCut "$SMPROGRAMS\VorlapWin\VorlapWin.lnk" "$INSTDIR\VorlapWin.exe" "" \
    "$INSTDIR\vorlap.ico" 0 SW_SHOWNORMAL "" "Play desktop programs with a hand-held controller"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "VorlapWin"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Vorlap developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\VorlapWin.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\VorlapWin\VorlapWin.lnk"
  RMDir "$SMPROGRAMS\VorlapWin"
  Delete "$INSTDIR\licences\fltk.txt"
  Delete "$INSTDIR\licences\qrencode.txt"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\VorlapWin.exe"
  Delete "$INSTDIR\vorlap-pad.exe"
  Delete "$INSTDIR\vorlap.ico"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files of the user's own in the folder stay.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
