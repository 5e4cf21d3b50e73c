; The Windows installer, one script for both builds. package.sh defines:
;   VERSION  the project's version       ARCH     win32 or win64
;   STAGE    the folder of shipped files OUTFILE  the installer to write
;   FILES    an include defining SHIPPED_FILES, which applies a macro to
;            the name of every shipped file
;   SIGN     (optional) a command that signs the file named by its argument
; A per-machine install: the program itself needs administrator rights (its
; settings live under HKEY_LOCAL_MACHINE). One install per machine: either
; build replaces an install of the other, which lives in the other registry
; view under the same names.

!if "${ARCH}" == "win64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
  !define REGISTRY_VIEW 64
  !define OTHER_VIEW 32
!else if "${ARCH}" == "win32"
  Target x86-unicode
  ; Program Files (x86) on a 64-bit system.
  !define PROGRAM_FILES "$PROGRAMFILES"
  !define REGISTRY_VIEW 32
  !define OTHER_VIEW 64
!else
  !error "ARCH must be win32 or win64"
!endif

!ifdef SIGN
  !finalize '${SIGN} "%1"'
  !uninstfinalize '${SIGN} "%1"'
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include x64.nsh
!include "${FILES}"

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
; Exit codes besides 0: stopped with nothing changed; installed, but without
; its firewall rules.
!define EXIT_STOPPED 2
!define EXIT_NO_FIREWALL 3

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\${PRODUCT}"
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
; An upgrade goes where the last install went, so the Run entry stays valid.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var WasRunning
Var Upgrade          ; 1 when an install of either build is there
Var OtherLocation    ; the folder of an install of the other build
Var InUse            ; the shipped files that cannot be replaced or removed
Var FirewallFailed   ; the protocols whose rule could not be put in place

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
      SetErrorLevel ${EXIT_STOPPED}
      Quit
    ${EndIf}
    Sleep 200
    IntOp $3 $3 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro DEFINE_CLOSE_RUNNING_COPY ""
!insertmacro DEFINE_CLOSE_RUNNING_COPY "un."

; $0 = 1 where the other build has a registry view of its own.
!macro OTHER_VIEW_EXISTS
  StrCpy $0 1
  !if ${OTHER_VIEW} == 64
    ${IfNot} ${RunningX64}
      StrCpy $0 0
    ${EndIf}
  !endif
!macroend

; Adds the shipped file to $InUse when another process has it open, as a copy
; running in another session has its exe: overwriting or deleting it would fail.
!macro NOTE_IF_IN_USE name
  ; GENERIC_WRITE | DELETE, no sharing, OPEN_EXISTING
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\${name}", i 0x40010000, i 0, p 0, i 3, i 0x80, p 0) p .r0 ?e'
  Pop $1
  ${If} $0 = -1
    ${If} $1 <> 2      ; not there: nothing to replace
    ${AndIf} $1 <> 3
      StrCpy $InUse "$InUse$\r$\n    $INSTDIR\${name}"
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
!macroend

; Checked before anything changes, so that a file in use stops the whole run.
!macro DEFINE_REFUSE_FILES_IN_USE prefix
Function ${prefix}RefuseFilesInUse
  StrCpy $InUse ""
  !insertmacro SHIPPED_FILES NOTE_IF_IN_USE
  !if "${prefix}" == ""
    !insertmacro NOTE_IF_IN_USE "${UNINSTALLER}"
  !endif
  ${If} $InUse != ""
    DetailPrint "In use:$InUse"
    MessageBox MB_OK|MB_ICONSTOP "These files of ${PRODUCT} are in use, perhaps by a copy running in another user's session:$InUse$\r$\n$\r$\nNothing was changed. Close ${PRODUCT} in every session and run this again." /SD IDOK
    SetErrorLevel ${EXIT_STOPPED}
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_REFUSE_FILES_IN_USE ""
!insertmacro DEFINE_REFUSE_FILES_IN_USE "un."

; Only reached when a file was taken between the check and the write.
!macro STOP_ON_FILE_ERROR path
  ${If} ${Errors}
    DetailPrint "Could not write ${path}"
    MessageBox MB_OK|MB_ICONSTOP "Could not write ${path}: it is in use. Close ${PRODUCT} in every session and run this again." /SD IDOK
    SetErrorLevel ${EXIT_STOPPED}
    Quit
  ${EndIf}
!macroend

!macro INSTALL_FILE name
  ClearErrors
  File "${STAGE}\${name}"
  !insertmacro STOP_ON_FILE_ERROR "$INSTDIR\${name}"
!macroend

!macro REMOVE_FILE name
  ClearErrors
  Delete "$INSTDIR\${name}"
  !insertmacro STOP_ON_FILE_ERROR "$INSTDIR\${name}"
!macroend

!macro REMOVE_OTHER_FILE name
  Delete "$OtherLocation\${name}"
!macroend

; netsh from the system folder by its full path, never through the search path.
!macro NETSH arguments
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" ${arguments}'
  Pop $0
!macroend

; Changes the rule in place when it is there, so that there is never a moment
; without it (and an earlier install's rule is never doubled); adds it
; otherwise. A rule that cannot be put in place is noted in $FirewallFailed.
!macro PUT_FIREWALL_RULE name protocol
  !insertmacro NETSH 'advfirewall firewall set rule name="${name}" new dir=in action=allow protocol=${protocol} localport=55555 program="$INSTDIR\${PROGRAM}" enable=yes'
  ${If} $0 != 0
    !insertmacro NETSH 'advfirewall firewall add rule name="${name}" dir=in action=allow protocol=${protocol} localport=55555 program="$INSTDIR\${PROGRAM}" enable=yes'
    ${If} $0 != 0
      DetailPrint "Could not add the firewall rule for ${protocol} port 55555 (netsh: $0)"
      StrCpy $FirewallFailed "$FirewallFailed ${protocol}"
    ${EndIf}
  ${EndIf}
!macroend

!macro DELETE_FIREWALL_RULES
  !insertmacro NETSH 'advfirewall firewall delete rule name="${FIREWALL_RULE_UDP}"'
  !insertmacro NETSH 'advfirewall firewall delete rule name="${FIREWALL_RULE_TCP}"'
!macroend

Function .onInit
  SetShellVarContext all
  StrCpy $Upgrade 0
  StrCpy $OtherLocation ""
  !insertmacro OTHER_VIEW_EXISTS
  ${If} $0 == 1
    SetRegView ${OTHER_VIEW}
    ReadRegStr $OtherLocation HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  SetRegView ${REGISTRY_VIEW}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
    StrCpy $Upgrade 1
  ${ElseIf} $OtherLocation != ""
    StrCpy $INSTDIR $OtherLocation
    StrCpy $Upgrade 1
  ${EndIf}
FunctionEnd

Function SkipFolderOnUpgrade
  ${If} $Upgrade == 1
    Abort
  ${EndIf}
FunctionEnd

; The other build's install becomes this one: its settings and Run entry
; move to this build's registry view, its Uninstall entry goes, and its files
; go when they were in another folder.
Function TakeOverOtherBuild
  ${If} $OtherLocation == ""
    Return
  ${EndIf}
  SetRegView ${OTHER_VIEW}
  ClearErrors
  ReadRegDWORD $1 HKLM "${SETTINGS_KEY}" "AutoStart"
  StrCpy $2 "set"
  ${If} ${Errors}
    StrCpy $2 ""
  ${EndIf}
  ReadRegStr $3 HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "${SETTINGS_PARENT_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  SetRegView ${REGISTRY_VIEW}
  ClearErrors
  ReadRegDWORD $0 HKLM "${SETTINGS_KEY}" "AutoStart"
  ${If} ${Errors}
  ${AndIf} $2 == "set"
    WriteRegDWORD HKLM "${SETTINGS_KEY}" "AutoStart" $1
  ${EndIf}
  ReadRegStr $0 HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == ""
  ${AndIf} $3 != ""
    WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
  ${If} $OtherLocation != $INSTDIR
    !insertmacro SHIPPED_FILES REMOVE_OTHER_FILE
    Delete "$OtherLocation\${UNINSTALLER}"
    RMDir "$OtherLocation"
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  Call CloseRunningCopy
  Call RefuseFilesInUse
  SetOutPath "$INSTDIR"
  ; A file that cannot be written is reported here, not asked about.
  SetOverwrite try
  !insertmacro SHIPPED_FILES INSTALL_FILE
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  !insertmacro STOP_ON_FILE_ERROR "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT} Help.lnk" "$INSTDIR\Q7RLICMAN.chm"
  CreateShortcut "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\${UNINSTALLER}"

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
  Call TakeOverOtherBuild

  StrCpy $FirewallFailed ""
  !insertmacro PUT_FIREWALL_RULE "${FIREWALL_RULE_UDP}" UDP
  !insertmacro PUT_FIREWALL_RULE "${FIREWALL_RULE_TCP}" TCP
  ${If} $FirewallFailed != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is installed, but the firewall rule for$FirewallFailed port 55555 could not be added: workstations on other computers cannot reach it. Run setup again, or add the rule by hand (see the help)." /SD IDOK
    SetErrorLevel ${EXIT_NO_FIREWALL}
  ${EndIf}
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
  Call un.RefuseFilesInUse
  !insertmacro SHIPPED_FILES REMOVE_FILE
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
  ; What an install of the other build left in its view, unless that install is still there.
  !insertmacro OTHER_VIEW_EXISTS
  ${If} $0 == 1
    SetRegView ${OTHER_VIEW}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 == ""
      DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
      DeleteRegKey HKLM "${SETTINGS_KEY}"
      DeleteRegKey /ifempty HKLM "${SETTINGS_PARENT_KEY}"
    ${EndIf}
    SetRegView ${REGISTRY_VIEW}
  ${EndIf}
SectionEnd
