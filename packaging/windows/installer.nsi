; The Windows installer, one script for both builds. package.sh defines:
;   VERSION  the project's version       ARCH     win32 or win64
;   STAGE    the folder of shipped files OUTFILE  the installer to write
;   FILES    an include with a File line per shipped file
;   UNFILES  an include with the matching Delete lines
; A per-machine install: the program itself needs administrator rights (its
; settings live under HKEY_LOCAL_MACHINE).

!if "${ARCH}" == "win64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
  !define REGISTRY_VIEW 64
!else if "${ARCH}" == "win32"
  Target x86-unicode
  ; Program Files (x86) on a 64-bit system.
  !define PROGRAM_FILES "$PROGRAMFILES"
  !define REGISTRY_VIEW 32
!else
  !error "ARCH must be win32 or win64"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Torvane License Manager"
!define PUBLISHER "Torvane"
!define WINDOW_CLASS "TRVLICMAN"
!define PROGRAM "trvlicman.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TorvaneLicenseManager"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "TorvaneLicenseManager"
!define SETTINGS_KEY "SOFTWARE\TRVLICMAN\KEY"
!define SETTINGS_PARENT_KEY "SOFTWARE\TRVLICMAN"
!define FIREWALL_RULE_UDP "Torvane License Manager (UDP 55555)"
!define FIREWALL_RULE_TCP "Torvane License Manager (TCP 55555)"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\${PRODUCT}"
; An upgrade goes where the last install went, so the Run entry stays valid.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT License"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var WasRunning

; Closes the running copy on this desktop, as a WM_CLOSE from outside does,
; and waits for its process to end so that its files can be replaced.
!macro DEFINE_CLOSE_RUNNING_COPY prefix
Function ${prefix}CloseRunningCopy
  StrCpy $WasRunning 0
  FindWindow $0 "${WINDOW_CLASS}" "${PRODUCT}"
  ${If} $0 == 0
    Return
  ${EndIf}
  StrCpy $WasRunning 1
  DetailPrint "Closing the running ${PRODUCT}"
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'  ; SYNCHRONIZE
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=10000
  ${If} $2 != 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 20000) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  ; Without a process handle, the window's end is the best sign there is.
  StrCpy $3 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" "${PRODUCT}"
    ${If} $0 == 0
      Return
    ${EndIf}
    ${If} $3 >= 100
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is still running. Close it and run this again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 200
    IntOp $3 $3 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro DEFINE_CLOSE_RUNNING_COPY ""
!insertmacro DEFINE_CLOSE_RUNNING_COPY "un."

; netsh from the system folder by its full path, never through the search path.
!macro NETSH arguments
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" ${arguments}'
  Pop $0
!macroend

!macro DELETE_FIREWALL_RULES
  !insertmacro NETSH 'advfirewall firewall delete rule name="${FIREWALL_RULE_UDP}"'
  !insertmacro NETSH 'advfirewall firewall delete rule name="${FIREWALL_RULE_TCP}"'
!macroend

Function .onInit
  SetShellVarContext all
  SetRegView ${REGISTRY_VIEW}
FunctionEnd

Section "${PRODUCT}"
  Call CloseRunningCopy
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT} Help.lnk" "$INSTDIR\Q7RLICMAN.chm"
  CreateShortcut "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\${UNINSTALLER}"

  ; Rules of an earlier install are replaced, not doubled.
  !insertmacro DELETE_FIREWALL_RULES
  !insertmacro NETSH 'advfirewall firewall add rule name="${FIREWALL_RULE_UDP}" dir=in action=allow protocol=UDP localport=55555 program="$INSTDIR\${PROGRAM}" enable=yes'
  ${If} $0 != 0
    DetailPrint "Could not add the firewall rule for UDP port 55555 (netsh: $0)"
  ${EndIf}
  !insertmacro NETSH 'advfirewall firewall add rule name="${FIREWALL_RULE_TCP}" dir=in action=allow protocol=TCP localport=55555 program="$INSTDIR\${PROGRAM}" enable=yes'
  ${If} $0 != 0
    DetailPrint "Could not add the firewall rule for TCP port 55555 (netsh: $0)"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The settings and the Run entry are the program's own: an upgrade keeps them.
SectionEnd

Function .onInstSuccess
  ${If} $WasRunning == 1
  ${AndIfNot} ${Silent}
    Exec '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView ${REGISTRY_VIEW}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningCopy
  !include "${UNFILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever else someone put there stays.
  RMDir "$INSTDIR"

  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\${PRODUCT} Help.lnk"
  Delete "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk"
  RMDir "${MENU_FOLDER}"

  !insertmacro DELETE_FIREWALL_RULES

  ; A log-on entry for a removed program would fail at every log-on.
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "${SETTINGS_PARENT_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
