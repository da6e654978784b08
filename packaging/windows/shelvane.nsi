; The Windows installer of Shelvane: the three programs, the Qt and mingw
; DLLs and Qt plugins they load, the label fonts, a Start-menu folder and an
; uninstaller. scripts/package-windows.sh defines VERSION, STAGE (the folder
; to install) and OUTFILE. The vendor's QZ_USB2.0.DLL is not part of it: the
; programs look for it beside themselves, where the operator puts it.
; A 64-bit installer for 64-bit programs (and Wine prefixes without WoW64).
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"

Name "Shelvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Shelvane"
InstallDirRegKey HKLM "Software\Shelvane" "InstallDir"
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Shelvane"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Shelvane"
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Shelvane"
  CreateShortcut "$SMPROGRAMS\Shelvane\Shelvane.lnk" "$INSTDIR\shelvane.exe"
  CreateShortcut "$SMPROGRAMS\Shelvane\Uninstall Shelvane.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\Shelvane" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Shelvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Shelvane developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "$SMPROGRAMS\Shelvane\Shelvane.lnk"
  Delete "$SMPROGRAMS\Shelvane\Uninstall Shelvane.lnk"
  RMDir "$SMPROGRAMS\Shelvane"
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; The folder stays when it holds the operator's files (QZ_USB2.0.DLL).
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Shelvane"
SectionEnd
