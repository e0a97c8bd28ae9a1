; The per-user installer of KELMO for Windows, made by makensis (Debian's nsis) from the
; staged install of the Windows build; scripts/build-windows.sh runs it as
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=<version> -DFILES=<installed-files.nsh>
;            -DICON=<kelmo.ico> -DOUTFILE=<setup.exe> kelmo-setup.nsi
;
; (packaging/windows/make-installer.sh).
;
; FILES is written by the build script from the staged folder: the macros InstallFiles and
; UninstallFiles, which name every file and folder one by one, so that the uninstaller
; removes exactly what the installer put there and nothing a user added beside it.
;
; It installs for the user who runs it, without administrator rights (MultiUser.nsh in
; CurrentUser mode), into %LOCALAPPDATA%\Programs\KELMO, and adds:
; - a Start menu shortcut and a Send To shortcut; Windows runs the target of a Send To
;   shortcut with the paths sent as its arguments, and kelmo.exe takes paths on its command
;   line as a drop, handing them to its running window when there is one;
; - KELMO under "Open with" for the video files it relabels, through
;   HKCU\Software\Classes: an application key (Applications\kelmo.exe, with SupportedTypes)
;   and a ProgID listed under each extension's OpenWithProgids. The extension's default
;   value, the default program, is never touched;
; - its entry in Apps & features (HKCU\...\Uninstall\KELMO).
; The uninstaller takes all of that away. The user's settings (%APPDATA%\Brindlecraft\
; kelmo.ini) and the journal of changes (%LOCALAPPDATA%\kelmo) stay unless the user ticks
; them on the uninstaller's components page, or gives /REMOVEUSERDATA with /S.

; KELMO is for 64-bit Windows only; a 64-bit installer writes the registry's own 64-bit view.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a} ; Windows 10 and 11, as Qt 6
ManifestDPIAware true

!define PRODUCT "KELMO"
!define PUBLISHER "Brindlecraft"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PROGID "Brindlecraft.KELMO.Video"
!define APP_KEY "Software\Classes\Applications\kelmo.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

; Per user only: no administrator, the user's own folders and HKCU.
!define MULTIUSER_EXECUTIONLEVEL Standard
!define MULTIUSER_MINWIN 0xA00
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; A second install goes where the first one went.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kelmo.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\THIRD-PARTY.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(ShowLicences)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString ShowLicences ${LANG_ENGLISH} "Show the licences (THIRD-PARTY.txt)"
LangString ShowLicences ${LANG_JAPANESE} "ライセンスを表示する (THIRD-PARTY.txt)"
LangString SendToName ${LANG_ENGLISH} "KELMO (relabel codecs)"
LangString SendToName ${LANG_JAPANESE} "KELMO (コーデック名の書き換え)"
LangString Running ${LANG_ENGLISH} "KELMO is running. Close its window, then choose OK."
LangString Running ${LANG_JAPANESE} "KELMO が起動しています。ウィンドウを閉じてから OK を押してください。"
LangString ProgramSection ${LANG_ENGLISH} "KELMO (the program, its shortcuts and its Open with entries)"
LangString ProgramSection ${LANG_JAPANESE} "KELMO (プログラム、ショートカット、「プログラムから開く」の項目)"
LangString UserDataSection ${LANG_ENGLISH} "My settings and the journal of changes (undo is no longer possible)"
LangString UserDataSection ${LANG_JAPANESE} "設定と変更の記録 (元に戻せなくなります)"
LangString TypeName ${LANG_ENGLISH} "Video file"
LangString TypeName ${LANG_JAPANESE} "ビデオ ファイル"


; kelmo.exe holds a mutex named after itself while its window runs
; (core/system/SingleInstanceLockWin32.cpp). Files in use could be neither replaced nor
; removed: ask for the window to be closed; a silent run gives up with exit code 2.
!macro WaitForKelmoToEnd
  kelmo_check:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "kelmo.exe") p .r0'
    StrCmp $0 0 kelmo_ended
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDOK kelmo_check
    SetErrorLevel 2
    Quit
  kelmo_ended:
!macroend

; The file types KELMO relabels, as its file dialog lists them.
!macro ForEachVideoType MACRO
  !insertmacro ${MACRO} ".avi"
  !insertmacro ${MACRO} ".mp4"
  !insertmacro ${MACRO} ".m4v"
  !insertmacro ${MACRO} ".mov"
  !insertmacro ${MACRO} ".3gp"
!macroend

; The ProgID is listed as one more program for the type; the value's data is not read.
!macro AddOpenWith EXTENSION
  WriteRegStr HKCU "Software\Classes\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" "${EXTENSION}" ""
!macroend

!macro RemoveOpenWith EXTENSION
  DeleteRegValue HKCU "Software\Classes\${EXTENSION}\OpenWithProgids" "${PROGID}"
  ; Only keys left empty go: another program's entries, or the user's choice, stay.
  DeleteRegKey /IfEmpty HKCU "Software\Classes\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /IfEmpty HKCU "Software\Classes\${EXTENSION}"
!macroend

Function .onInit
  !insertmacro MULTIUSER_INIT
  !insertmacro WaitForKelmoToEnd
FunctionEnd

Section "-Install"
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts: the Start menu, and Send To, whose paths arrive as kelmo.exe's arguments.
  CreateShortCut "$SMPROGRAMS\KELMO.lnk" "$INSTDIR\kelmo.exe" "" "$INSTDIR\kelmo.exe" 0 \
      SW_SHOWNORMAL "" "${PRODUCT} ${VERSION}"
  CreateShortCut "$SENDTO\KELMO.lnk" "$INSTDIR\kelmo.exe" "" "$INSTDIR\kelmo.exe" 0 \
      SW_SHOWNORMAL "" "$(SendToName)"

  ; Open with: the application and a ProgID of KELMO's own; the types' defaults stay.
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "${APP_KEY}\DefaultIcon" "" '"$INSTDIR\kelmo.exe",0'
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\kelmo.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "$(TypeName)"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\kelmo.exe",0'
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kelmo.exe" "%1"'
  !insertmacro ForEachVideoType AddOpenWith

  ; Apps & features.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\kelmo.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; SHChangeNotify(SHCNE_ASSOCCHANGED): Explorer reads the Open with lists again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "un.$(ProgramSection)" SecProgram
  SectionIn RO
  Delete "$SMPROGRAMS\KELMO.lnk"
  Delete "$SENDTO\KELMO.lnk"

  !insertmacro ForEachVideoType RemoveOpenWith
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

; The settings of the window program and the journal kelmo.exe and kelmo-cli.exe share
; (core/system/EnvironmentWin32.cpp: %APPDATA% and %LOCALAPPDATA%).
Section /o "un.$(UserDataSection)" SecUserData
  Delete "$APPDATA\Brindlecraft\kelmo.ini"
  RMDir "$APPDATA\Brindlecraft"
  RMDir /r "$LOCALAPPDATA\kelmo"
SectionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  !insertmacro WaitForKelmoToEnd
  ; /REMOVEUSERDATA: the settings and the journal go too, as when ticked on the page.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEUSERDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUserData}
  ${EndIf}
FunctionEnd
