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
; It installs the tray program, started at log-on, or the service (a page,
; or /SERVICE and /TRAY); /S keeps the mode of the install it replaces.
; The service's status page: /WEBLISTEN=list and /WEBTOKENFILE=path set
; web-listen and web-token-file in its settings file, /SEATS=n the seats
; (each kept otherwise); /WEBPUBLIC=1 opens the page's firewall rule on the
; Public profile too, /WEBPUBLIC=0 on the Domain and Private profiles only
; (the first choice); /WEBTLSCERT=path and /WEBTLSKEY=path the site's own
; HTTPS certificate and key (together; without them the page's https://
; addresses serve a certificate the service's exe makes at install).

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
!include nsDialogs.nsh
!include "${FILES}"

!define PRODUCT "Torvane License Manager"
!define PUBLISHER "Torvane"
!define WINDOW_CLASS "TRVLICMAN"
!define PROGRAM "trvlicman.exe"
!define SERVICE_PROGRAM "trvlicman-service.exe"
!define SERVICE_NAME "trvlicman"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\${SERVICE_NAME}"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${PRODUCT}"
!define STATUS_SHORTCUT "Connected workstations"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TorvaneLicenseManager"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "TorvaneLicenseManager"
!define SETTINGS_KEY "SOFTWARE\TRVLICMAN\KEY"
!define SETTINGS_PARENT_KEY "SOFTWARE\TRVLICMAN"
!define FIREWALL_RULE_UDP "Torvane License Manager (UDP 55555)"
!define FIREWALL_RULE_TCP "Torvane License Manager (TCP 55555)"
; The service's status page; its exe puts it in place (--web-settings).
!define PAGE_FIREWALL_RULE "Torvane License Manager status page"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
; Exit codes besides 0: stopped with nothing changed; installed, but without
; its firewall rules.
!define EXIT_STOPPED 2
!define EXIT_NO_FIREWALL 3
; The service could not be registered or started.
!define EXIT_NO_SERVICE 4
; Installed, but the status page's settings were refused or only partly
; applied (see the details).
!define EXIT_NO_WEB_SETTINGS 5
; Uninstalled, but some of the service's data stayed (see the details).
!define EXIT_DATA_LEFT 6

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
Page custom ModePage ModePageLeave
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
Var ServiceMode      ; 1: the service; 0: the tray program
Var OldService       ; the command line of the service there before, "" if none
Var ServiceRemoved   ; 1 once that service is removed for the files' sake
Var ServerProgram    ; the exe the firewall rules name
Var RuleService      ; the rules' service field, with its leading space
Var WebListen        ; /WEBLISTEN=, "" to keep the file's
Var WebTokenFile     ; /WEBTOKENFILE=, "" to keep the file's
Var Seats            ; /SEATS=, "" to keep the file's
Var WebPublic        ; /WEBPUBLIC=, "" to keep the earlier choice
Var WebTlsCert       ; /WEBTLSCERT=, "" to keep the file's
Var WebTlsKey        ; /WEBTLSKEY=, "" to keep the file's
Var TrayChoice
Var ServiceChoice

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
    Call ${prefix}RestoreService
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
  !insertmacro NETSH 'advfirewall firewall set rule name="${name}" new dir=in action=allow protocol=${protocol} localport=55555 program="$INSTDIR\$ServerProgram"$RuleService enable=yes'
  ${If} $0 != 0
    !insertmacro NETSH 'advfirewall firewall add rule name="${name}" dir=in action=allow protocol=${protocol} localport=55555 program="$INSTDIR\$ServerProgram"$RuleService enable=yes'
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

; $0 = 1 when $1 holds a double quote, which would end the value's quoting
; on the exe's command line, or ends in a backslash, which would make the
; closing quote part of the value.
Function HasQuote
  StrCpy $0 0
  StrCpy $2 0
  StrCpy $3 $1 1 -1
  ${If} $3 == "\"
    StrCpy $0 1
    Return
  ${EndIf}
  ${Do}
    StrCpy $3 $1 1 $2
    ${If} $3 == ""
      Return
    ${EndIf}
    ${If} $3 == '"'
      StrCpy $0 1
      Return
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

; The service's exe checks the values and writes them into its settings
; file, lets only itself and Administrators read the token file, and puts
; the page's firewall rule in place while the page listens beyond loopback.
Function ApplyWebSettings
  DetailPrint "Status page settings"
  ExecWait '"$INSTDIR\${SERVICE_PROGRAM}" --web-settings "$WebListen" "$WebTokenFile" "$WebPublic" "$Seats" "$WebTlsCert" "$WebTlsKey"' $0
  ${If} $0 == 2
    DetailPrint "The status page's settings were refused (exit code 2); the page keeps its earlier settings"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is installed, but /WEBLISTEN=$WebListen /WEBTOKENFILE=$WebTokenFile /WEBPUBLIC=$WebPublic /SEATS=$Seats /WEBTLSCERT=$WebTlsCert /WEBTLSKEY=$WebTlsKey were refused: web-listen takes [https://]address:port values (e.g. https://192.0.2.10:55580) or off, a page beyond this machine needs an existing token file (a full local path, C:\...), /WEBPUBLIC= takes 1 or 0, /SEATS= a whole number from 1 to 1000000, and /WEBTLSCERT= with /WEBTLSKEY= a valid certificate and its key (full local paths), the key readable by SYSTEM, Administrators and the service only." /SD IDOK
    SetErrorLevel ${EXIT_NO_WEB_SETTINGS}
  ${ElseIf} $0 != 0
    ; Past the checks: the file or the page's firewall rule may have changed.
    DetailPrint "The status page's settings were not all applied (exit code $0): see the lines above"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is installed, but the status page's settings or its firewall rule could not all be put in place (exit code $0); see the installation details and run setup again." /SD IDOK
    SetErrorLevel ${EXIT_NO_WEB_SETTINGS}
  ${EndIf}
  ; The page's own certificate for its https:// addresses, beside the
  ; settings; a valid one is kept. The service makes it at its start too.
  ExecWait '"$INSTDIR\${SERVICE_PROGRAM}" --make-certificate' $0
  ${If} $0 != 0
    DetailPrint "The status page's HTTPS certificate could not be made (exit code $0); the service tries at its start"
  ${EndIf}
FunctionEnd

; $OldService: the registered service's command line, "" when there is none.
!macro DEFINE_FIND_SERVICE prefix
Function ${prefix}FindService
  ReadRegStr $OldService HKLM "${SERVICE_KEY}" "ImagePath"
FunctionEnd
!macroend
!insertmacro DEFINE_FIND_SERVICE ""
!insertmacro DEFINE_FIND_SERVICE "un."

; Stops and removes the service (its exe waits for it to stop), so that its
; exe can be replaced or deleted; what the exe leaves is removed here.
!macro DEFINE_REMOVE_SERVICE prefix
Function ${prefix}RemoveService
  ${If} $OldService == ""
    Return
  ${EndIf}
  DetailPrint "Removing the service ${SERVICE_NAME}"
  ExecWait '$OldService --uninstall' $0
  ReadRegStr $1 HKLM "${SERVICE_KEY}" "ImagePath"
  ${If} $1 != ""
    nsExec::ExecToLog '"$SYSDIR\sc.exe" stop ${SERVICE_NAME}'
    Pop $0
    Sleep 2000
    nsExec::ExecToLog '"$SYSDIR\sc.exe" delete ${SERVICE_NAME}'
    Pop $0
  ${EndIf}
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  ; What the exe leaves of its status; the settings file and the usage
  ; history stay for the next install. A link at the folder's place is
  ; someone else's: deleting in it would delete in its target.
  System::Call 'kernel32::GetFileAttributesW(w "$APPDATA\${PRODUCT}") i .r0'
  IntOp $1 $0 & 0x400  ; FILE_ATTRIBUTE_REPARSE_POINT
  ${If} $0 != -1
  ${AndIf} $1 == 0
    Delete "$APPDATA\${PRODUCT}\status"
    Delete "$APPDATA\${PRODUCT}\status.new"
    RMDir "$APPDATA\${PRODUCT}"
  ${EndIf}
  StrCpy $ServiceRemoved 1
FunctionEnd
!macroend
!insertmacro DEFINE_REMOVE_SERVICE ""
!insertmacro DEFINE_REMOVE_SERVICE "un."

; Puts back the service removed for the files' sake, when they turn out to
; be in use and nothing is changed after all.
!macro DEFINE_RESTORE_SERVICE prefix
Function ${prefix}RestoreService
  ${If} $ServiceRemoved != 1
    Return
  ${EndIf}
  ExecWait '$OldService --install' $0
  nsExec::ExecToLog '"$SYSDIR\sc.exe" start ${SERVICE_NAME}'
  Pop $0
  StrCpy $ServiceRemoved 0
FunctionEnd
!macroend
!insertmacro DEFINE_RESTORE_SERVICE ""
!insertmacro DEFINE_RESTORE_SERVICE "un."

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Choose How It Runs" "Choose how ${PRODUCT} serves the workstations."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "Tray program, started at log-on"
  Pop $TrayChoice
  ${NSD_CreateRadioButton} 0 20u 100% 12u "Windows service: serves without anyone logged on"
  Pop $ServiceChoice
  ${If} $ServiceMode == 1
    ${NSD_Check} $ServiceChoice
  ${Else}
    ${NSD_Check} $TrayChoice
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ServiceChoice $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $ServiceMode 1
  ${Else}
    StrCpy $ServiceMode 0
  ${EndIf}
FunctionEnd

; The service mode: registered by its exe (which sets its account, recovery,
; event source and status folder), started, and no tray program at log-on.
Function InstallService
  DetailPrint "Registering the service ${SERVICE_NAME}"
  ExecWait '"$INSTDIR\${SERVICE_PROGRAM}" --install' $0
  ${If} $0 != 0
    StrCpy $1 "could not be registered ($INSTDIR\${SERVICE_PROGRAM} --install: exit code $0)"
  ${Else}
    nsExec::ExecToLog '"$SYSDIR\sc.exe" start ${SERVICE_NAME}'
    Pop $0
    StrCpy $1 ""
    ${If} $0 != 0
      StrCpy $1 "could not be started (sc start: $0)"
      ; A registered service that does not run would try again at every boot
      ; and keep its event source and folder: nothing of it stays.
      ExecWait '"$INSTDIR\${SERVICE_PROGRAM}" --uninstall' $0
    ${EndIf}
  ${EndIf}
  ${If} $1 != ""
    DetailPrint "The service $1"
    MessageBox MB_OK|MB_ICONSTOP "The service ${SERVICE_NAME} $1. See Event Viewer, Windows Logs > Application, and run setup again." /SD IDOK
    SetErrorLevel ${EXIT_NO_SERVICE}
    Quit
  ${EndIf}
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
FunctionEnd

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
  StrCpy $ServiceRemoved 0
  Call FindService
  StrCpy $ServiceMode 0
  ${If} $OldService != ""
    StrCpy $ServiceMode 1
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SERVICE" $1
  ${IfNot} ${Errors}
    StrCpy $ServiceMode 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/TRAY" $1
  ${IfNot} ${Errors}
    StrCpy $ServiceMode 0
  ${EndIf}
  ${GetOptions} $0 "/WEBLISTEN=" $WebListen
  ${GetOptions} $0 "/WEBTOKENFILE=" $WebTokenFile
  ${GetOptions} $0 "/WEBPUBLIC=" $WebPublic
  ${GetOptions} $0 "/SEATS=" $Seats
  ${GetOptions} $0 "/WEBTLSCERT=" $WebTlsCert
  ${GetOptions} $0 "/WEBTLSKEY=" $WebTlsKey
  ; Each value on its own: a backslash ends none of them.
  ${ForEach} $4 1 6 + 1
    ${If} $4 == 1
      StrCpy $1 $WebListen
    ${ElseIf} $4 == 2
      StrCpy $1 $WebTokenFile
    ${ElseIf} $4 == 3
      StrCpy $1 $WebPublic
    ${ElseIf} $4 == 4
      StrCpy $1 $Seats
    ${ElseIf} $4 == 5
      StrCpy $1 $WebTlsCert
    ${Else}
      StrCpy $1 $WebTlsKey
    ${EndIf}
    Call HasQuote
    ${If} $0 == 1
      MessageBox MB_OK|MB_ICONSTOP "/WEBLISTEN=, /WEBTOKENFILE=, /WEBPUBLIC=, /SEATS=, /WEBTLSCERT= and /WEBTLSKEY= take no double quotes inside their values and do not end in a backslash. Nothing was changed." /SD IDOK
      SetErrorLevel ${EXIT_STOPPED}
      Quit
    ${EndIf}
  ${Next}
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
  Call RemoveService
  Call RefuseFilesInUse
  SetOutPath "$INSTDIR"
  ; A file that cannot be written is reported here, not asked about.
  SetOverwrite try
  !insertmacro SHIPPED_FILES INSTALL_FILE
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  !insertmacro STOP_ON_FILE_ERROR "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${MENU_FOLDER}"
  ; Either the tray program or the service's list of who is connected, in a
  ; console that stays until a key is pressed.
  ${If} $ServiceMode == 1
    Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
    CreateShortcut "${MENU_FOLDER}\${STATUS_SHORTCUT}.lnk" "$SYSDIR\cmd.exe" \
      '/c ""$INSTDIR\${SERVICE_PROGRAM}" --status & pause"' "$INSTDIR\${SERVICE_PROGRAM}"
  ${Else}
    Delete "${MENU_FOLDER}\${STATUS_SHORTCUT}.lnk"
    CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  ${EndIf}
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

  StrCpy $ServerProgram "${PROGRAM}"
  StrCpy $RuleService ""
  StrCpy $FirewallFailed ""
  ${If} $ServiceMode == 1
    ; Before the start: the service reads its settings then.
    Call ApplyWebSettings
    Call InstallService
    StrCpy $ServerProgram "${SERVICE_PROGRAM}"
    StrCpy $RuleService " service=${SERVICE_NAME}"
  ${ElseIf} $OldService != ""
    ; A rule changed in place keeps the fields it is not given.
    StrCpy $RuleService " service=any"
    ; The tray program has no page: its rule goes, by its name.
    !insertmacro NETSH 'advfirewall firewall show rule name="${PAGE_FIREWALL_RULE}"'
    ${If} $0 == 0
      !insertmacro NETSH 'advfirewall firewall delete rule name="${PAGE_FIREWALL_RULE}"'
      ${If} $0 != 0
        DetailPrint "Could not remove the firewall rule ${PAGE_FIREWALL_RULE} (netsh: $0)"
        SetErrorLevel ${EXIT_NO_FIREWALL}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $ServiceMode == 0
  ${AndIf} "$WebListen$WebTokenFile$WebPublic$Seats$WebTlsCert$WebTlsKey" != ""
    DetailPrint "/WEBLISTEN=, /WEBTOKENFILE=, /WEBPUBLIC=, /SEATS=, /WEBTLSCERT= and /WEBTLSKEY= are for the service mode: the tray program has no status page"
    SetErrorLevel ${EXIT_NO_WEB_SETTINGS}
  ${EndIf}

  !insertmacro PUT_FIREWALL_RULE "${FIREWALL_RULE_UDP}" UDP
  !insertmacro PUT_FIREWALL_RULE "${FIREWALL_RULE_TCP}" TCP
  ${If} $FirewallFailed != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is installed, but the firewall rule for$FirewallFailed port 55555 could not be added: workstations on other computers cannot reach it. Run setup again, or add the rule by hand (see the help)." /SD IDOK
    ; A refused page setting (5) is not hidden by it: both are in the details.
    GetErrorLevel $0
    ${If} $0 != ${EXIT_NO_WEB_SETTINGS}
      SetErrorLevel ${EXIT_NO_FIREWALL}
    ${EndIf}
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $WasRunning == 1
  ${AndIf} $ServiceMode == 0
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
  StrCpy $ServiceRemoved 0
  Call un.FindService
  Call un.RemoveService
  Call un.RefuseFilesInUse
  ; The page's settings file and its firewall rule, and the usage history,
  ; while the exe is there.
  ${If} ${FileExists} "$INSTDIR\${SERVICE_PROGRAM}"
    ExecWait '"$INSTDIR\${SERVICE_PROGRAM}" --remove-data' $0
    ${If} $0 != 0
      DetailPrint "Some of the service's data or its page's firewall rule stayed (trvlicman-service --remove-data: exit code $0)"
      SetErrorLevel ${EXIT_DATA_LEFT}
    ${EndIf}
  ${EndIf}
  !insertmacro SHIPPED_FILES REMOVE_FILE
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever else someone put there stays.
  RMDir "$INSTDIR"

  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\${PRODUCT} Help.lnk"
  Delete "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\${STATUS_SHORTCUT}.lnk"
  RMDir "${MENU_FOLDER}"

  !insertmacro DELETE_FIREWALL_RULES
  RMDir "$APPDATA\${PRODUCT}"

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
