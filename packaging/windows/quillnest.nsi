; Per-user installer for Quillnest on Windows (no administrator rights needed).
; Built from Linux by scripts/windows-installer.sh: the MinGW-w64 cross build installed by CMake's install
; rules (the program, the Qt and MinGW runtime DLLs, the plugins, the translations) into a stage folder, then
;   makensis -DVERSION=<version> -DSTAGE=<stage folder> -DOUTFILE=<setup.exe> packaging/windows/quillnest.nsi
; On Windows with the (unverified) MSVC build, windeployqt fills the stage folder instead.
; The program and the Qt libraries it loads sit in the install folder (Windows looks for DLLs beside the
; executable); the files the program reads itself (translations) are under _internal\, where its resource
; lookup finds them. The uninstaller removes the program only: the library, settings and
; logs in %APPDATA%\Quillnest stay.

; A 64-bit installer, as the program is 64-bit only; a 32-bit one would also need the 32-bit part of wine
; (wine32), which the machines that check it under wine do not have.
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !define VERSION "0.0.0"
!endif
!ifndef STAGE
  !define STAGE "..\..\build\stage"
!endif
!ifndef OUTFILE
  !define OUTFILE "Quillnest-${VERSION}-setup.exe"
!endif

!define APP_NAME "Quillnest"
!define APP_NAME_ZH "笔巢"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillnest"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${APP_NAME_ZH} ${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillnest"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillnest.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section "Quillnest" SecMain
  SectionIn RO
  ; A running copy holds its files open: ask it to close first.
  nsExec::Exec 'taskkill /IM quillnest.exe /F'
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Quillnest"
  CreateShortcut "$SMPROGRAMS\Quillnest\${APP_NAME_ZH} Quillnest.lnk" "$INSTDIR\quillnest.exe"
  CreateShortcut "$SMPROGRAMS\Quillnest\Uninstall.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME_ZH} ${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quillnest"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillnest.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  nsExec::Exec 'taskkill /IM quillnest.exe /F'
  ; The start-at-login value points at this copy; it goes with it. User data in %APPDATA% stays.
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME_ZH}"
  Delete "$SMPROGRAMS\Quillnest\${APP_NAME_ZH} Quillnest.lnk"
  Delete "$SMPROGRAMS\Quillnest\Uninstall.lnk"
  RMDir "$SMPROGRAMS\Quillnest"
  Delete "$INSTDIR\quillnest.exe"
  Delete "$INSTDIR\quillnest-cli.exe"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\_internal"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\iconengines"
  RMDir /r "$INSTDIR\tls"
  RMDir /r "$INSTDIR\networkinformation"
  RMDir /r "$INSTDIR\generic"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; stays when the user kept files there (llm_config.json)
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
