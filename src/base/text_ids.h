// SPDX-License-Identifier: MIT
#pragma once

// The identifiers of the texts that the tool shows, by what each captions. The language files
// (`languages/*.lng`) key their texts by these numbers; look a text up by its name here,
// through `lookupText`.

namespace base {

inline constexpr char kTextMenuFile[] = "10001";        // File
inline constexpr char kTextMenuEdit[] = "10002";        // Edit
inline constexpr char kTextMenuView[] = "10003";        // View
inline constexpr char kTextMenuHelp[] = "10004";        // Help
inline constexpr char kTextExit[] = "10005";            // Exit
inline constexpr char kTextProperties[] = "10008";      // Properties
inline constexpr char kTextOk[] = "10012";              // OK
inline constexpr char kTextCancel[] = "10013";          // Cancel
inline constexpr char kTextClose[] = "10014";           // Close
inline constexpr char kTextHomePage[] = "10018";        // Home Page
inline constexpr char kTextAbout[] = "10019";           // About
inline constexpr char kTextHelpContents[] = "10023";    // Help Contents
inline constexpr char kTextRemove[] = "10031";          // Remove
inline constexpr char kTextWarning[] = "10044";         // Warning
inline constexpr char kTextDetailsTitle[] = "14009";    // Details
inline constexpr char kTextNoItemSelected[] = "14014";  // No item selected.
inline constexpr char kTextUnknown[] = "14016";         // Unknown
inline constexpr char kTextProductLabel[] = "14017";    // Product:
inline constexpr char kTextCompanyLabel[] = "14018";    // Company:
inline constexpr char kTextSafe[] = "14036";            // Safe
inline constexpr char kTextNeutral[] = "14038";         // Neutral
inline constexpr char kTextDangerous[] = "14040";       // Dangerous
inline constexpr char kTextCommentItLink[] = "14041";   // Comment it
inline constexpr char kTextMoreInfoLink[] =
    "14042";  // Click here for more information about this entry
inline constexpr char kTextNotRated[] = "14043";              // Not rated
inline constexpr char kTextCommentTitle[] = "14044";          // Comment
inline constexpr char kTextYourComment[] = "14045";           // Your comment about this entry
inline constexpr char kTextYourOpinion[] = "14046";           // Your opinion about this entry
inline constexpr char kTextOpinionChangesRating[] = "14047";  // This is will change the risk rating
inline constexpr char kTextSubmitComment[] = "14048";         // Submit Comment
inline constexpr char kTextToolName[] = "24001";              // Task Manager
inline constexpr char kTextNewTask[] = "24002";               // New Tasks(Run...)
inline constexpr char kTextExitWindows[] = "24003";           // Exit Windows
inline constexpr char kTextRestartComputer[] = "24004";       // Restart Computer
inline constexpr char kTextShutDownComputer[] = "24005";      // Shutdown Computer
inline constexpr char kTextEndProcess[] = "24006";            // End Process
inline constexpr char kTextBlockProcess[] = "24007";          // Block Process
inline constexpr char kTextBlockList[] = "24008";             // Block List
inline constexpr char kTextWebLookup[] = "24009";             // Google it
inline constexpr char kTextCommentIt[] = "24010";             // Comment it
inline constexpr char kTextShowDetails[] = "24011";           // Show Details
inline constexpr char kTextColumnName[] = "24012";            // Name
inline constexpr char kTextColumnRating[] = "24013";          // Rating
inline constexpr char kTextColumnExecutable[] = "24014";      // Executable
inline constexpr char kTextColumnPriority[] = "24015";        // Priority
inline constexpr char kTextColumnThreads[] = "24016";         // Threads
inline constexpr char kTextColumnCpu[] = "24017";             // CPU
inline constexpr char kTextColumnCpuTime[] = "24018";         // CPU Time
inline constexpr char kTextColumnMemUsage[] = "24019";        // Mem Usage
inline constexpr char kTextColumnCompany[] = "24020";         // Company
inline constexpr char kTextColumnStarted[] = "24021";         // Started
inline constexpr char kTextSetPriority[] = "24023";           // Set Priority
inline constexpr char kTextPriorityRealtime[] = "24024";      // Realtime
inline constexpr char kTextPriorityHigh[] = "24025";          // High
inline constexpr char kTextPriorityAboveNormal[] = "24026";   // AboveNormal
inline constexpr char kTextPriorityNormal[] = "24027";        // Normal
inline constexpr char kTextPriorityBelowNormal[] = "24028";   // BelowNormal
inline constexpr char kTextPriorityLow[] = "24029";           // Low
inline constexpr char kTextChangePriorityQuestion[] =
    "24030";  // Changing the priority of a process can make the system unstable. Do you really want
              // to set the priority of the process %s to %s2?
inline constexpr char kTextGeneralInformation[] = "24031";  // General Information
inline constexpr char kTextModulesUsed[] = "24032";         // Modules used
inline constexpr char kTextDataColumn[] = "24033";          // Data
inline constexpr char kTextValueColumn[] = "24034";         // Value
inline constexpr char kTextProcessSection[] = "24035";      // Process
inline constexpr char kTextProcessId[] = "24036";           // Process ID
inline constexpr char kTextFileName[] = "24037";            // File Name
inline constexpr char kTextCommandLine[] = "24038";         // Command Line
inline constexpr char kTextFolder[] = "24039";              // Folder
inline constexpr char kTextThreads[] = "24040";             // Threads
inline constexpr char kTextPriority[] = "24041";            // Priority
inline constexpr char kTextMemoryUsage[] = "24042";         // Memory Usage
inline constexpr char kTextStartTime[] = "24043";           // Start Time
inline constexpr char kTextParentProcess[] = "24044";       // Parent Process
inline constexpr char kTextFileSection[] = "24045";         // File
inline constexpr char kTextFileType[] = "24046";            // File Type
inline constexpr char kTextCompany[] = "24047";             // Company
inline constexpr char kTextDescription[] = "24048";         // Description
inline constexpr char kTextFileVersion[] = "24049";         // File Version
inline constexpr char kTextInternalName[] = "24050";        // Internal Name
inline constexpr char kTextCopyright[] = "24051";           // Copyright
inline constexpr char kTextTrademarks[] = "24052";          // Trademarks
inline constexpr char kTextOriginalFileName[] = "24053";    // Original File Name
inline constexpr char kTextProductName[] = "24054";         // Product Name
inline constexpr char kTextProductVersion[] = "24055";      // Product Version
inline constexpr char kTextComments[] = "24056";            // Comments
inline constexpr char kTextEndProcessQuestion[] =
    "24057";  // Do you really want to end the process %s? Unsaved data of this process will be
              // lost.
inline constexpr char kTextBlockQuestion[] =
    "24058";  // Do you really want to block %s? Every process of this name will be ended as soon as
              // it starts.
inline constexpr char kTextRestartQuestion[] =
    "24059";  // Do you really want to restart the computer?
inline constexpr char kTextShutDownQuestion[] =
    "24060";  // Do you really want to shut down the computer?
inline constexpr char kTextProcessesLabel[] = "24061";       // Processes:
inline constexpr char kTextCpuUsageLabel[] = "24062";        // CPU Usage:
inline constexpr char kTextPhysicalMemoryLabel[] = "24063";  // Physical Memory:
inline constexpr char kTextService[] = "24064";              // Service
inline constexpr char kTextReplaceTaskManager[] = "24065";   // Replace Task Manager
inline constexpr char kTextAlwaysOnTop[] = "24066";          // Always on top
inline constexpr char kTextProbablySafe[] = "24137";         // Probably safe
inline constexpr char kTextPossiblyDangerous[] = "24139";    // Possibly dangerous
inline constexpr char kTextProcessWithId[] = "24150";        // %s with the process id %s2
inline constexpr char kTextProtectedNotEnded[] =
    "24151";  // %s is protected and is not ended: the system or your desktop session cannot run
              // without it ...
inline constexpr char kTextProtectedNotBlocked[] =
    "24152";  // %s is protected and cannot be blocked: the system or your desktop session cannot
              // run without it ...
inline constexpr char kTextNotEnded[] = "24153";  // The process %s was not ended.
inline constexpr char kTextPriorityNotChanged[] =
    "24154";  // The priority of the process %s was not changed.
inline constexpr char kTextNotPermittedOwner[] =
    "24155";  // Not permitted: the process belongs to %s.
inline constexpr char kTextNotPermittedOtherUser[] =
    "24156";  // Not permitted: the process belongs to another user.
inline constexpr char kTextNotPermittedRaise[] =
    "24157";  // Not permitted: raising the priority of a process needs administrator rights.
inline constexpr char kTextNotPermitted[] = "24158";  // Not permitted.
inline constexpr char kTextAlreadyEnded[] = "24159";  // The process has already ended.
inline constexpr char kTextIdReused[] = "24160";  // The process id now belongs to another process.
inline constexpr char kTextSystemRefused[] = "24161";       // The system refused: %s.
inline constexpr char kTextSystemRefusedBare[] = "24162";   // The system refused the operation.
inline constexpr char kTextSettingsNotSaved[] = "24170";    // The settings could not be saved...
inline constexpr char kTextRetrySave[] = "24171";           // Retry
inline constexpr char kTextQuitWithoutSaving[] = "24172";   // Quit without saving
inline constexpr char kTextSettingsUnreadable[] = "24173";  // The stored settings could not...
inline constexpr char kTextCommentNotSaved[] = "24174";     // The comment was not saved...
inline constexpr char kTextRunHistoryNotSaved[] = "24175";  // ...not added to the Run history
inline constexpr char kTextShownOfProcesses[] = "24180";    // %s of %s2 processes
inline constexpr char kTextFind[] = "24181";                // Find...
inline constexpr char kTextFindPlaceholder[] =
    "24182";  // Name, path, company, command line or process id
inline constexpr char kTextFindClose[] = "24183";       // Close the find bar
inline constexpr char kTextOnlyFlagged[] = "24184";     // Only Flagged Processes
inline constexpr char kTextTreeView[] = "24185";        // Tree View
inline constexpr char kTextEndProcessTree[] = "24186";  // End Process Tree
inline constexpr char kTextEndProcessTreeQuestion[] =
    "24187";  // Do you really want to end the process %s and its %s2 descend
inline constexpr char kTextCpuShareProcessor[] = "24188";   // %s % of the machine = %s2 processor
inline constexpr char kTextCpuShareProcessors[] = "24189";  // %s % of the machine = %s2 processors
inline constexpr char kTextColumnPid[] = "24190";           // PID
inline constexpr char kTextColumnUser[] = "24191";          // User
inline constexpr char kTextColumnState[] = "24192";         // State
inline constexpr char kTextColumnCommandLine[] = "24193";   // Command Line
inline constexpr char kTextColumnDiskIo[] = "24194";        // Disk I/O
inline constexpr char kTextProcessStateNames[] = "24195";   // Running|Sleeping|...|Idle
inline constexpr char kTextSuspend[] = "24196";             // Suspend
inline constexpr char kTextResume[] = "24197";              // Resume
inline constexpr char kTextProtectedNotSuspended[] =
    "24198";  // %s is protected and is neither suspended nor resumed: ...
inline constexpr char kTextCommandNotCarriedOut[] =
    "24199";  // %s2 was not carried out on the process %s.
inline constexpr char kTextColumnIntegrity[] = "24200";  // Integrity
inline constexpr char kTextExitSystemLinux[] = "24300";  // Shut Down or Restart
inline constexpr char kTextReplaceNotOnLinux[] =
    "24301";  // The desktop's keyboard settings choose the program that Ctrl+Shift+Esc starts;
              // set it there.
inline constexpr char kTextNoBrowser[] =
    "24302";  // No browser could be started: the desktop could not open %s. (A browser does not
              // run for the root user.)
inline constexpr char kTextNoFileManager[] =
    "24303";  // No file manager answered: the properties of %s cannot be shown.
inline constexpr char kTextNoProgramFile[] =
    "24304";  // %s has no program file whose properties could be shown.
// The same failures in Windows' words: it has no desktop session of that kind nor a root user.
inline constexpr char kTextNoBrowserWindows[] =
    "25120";  // No browser could be started: Windows could not open %s.
inline constexpr char kTextNoPropertiesWindows[] =
    "25121";  // Windows could not show the properties of %s.

// The second question of Block, for a name that reaches more than the chosen process.
inline constexpr char kTextBlockSharedQuestion[] =
    "24320";  // %s is not the only process of its name. Blocking the name ends every process...
inline constexpr char kTextBlockInterpreterQuestion[] =
    "24321";  // %s is an interpreter: the scripts and programs it runs are processes of its...
inline constexpr char kTextBlockShellQuestion[] =
    "24322";  // %s is a shell: the shell of every terminal is a process of its name...

// The details window's line naming the interpreter of a script.
inline constexpr char kTextInterpreter[] = "24323";  // Interpreter

// The integrity verdict.
inline constexpr char kTextFindingDeleted[] = "24201";       // deleted
inline constexpr char kTextFindingUnusualPlace[] = "24202";  // unusual place
inline constexpr char kTextFindingImpostor[] = "24203";      // impostor
inline constexpr char kTextFindingModified[] = "24204";      // modified
inline constexpr char kTextIntegrity[] = "24205";            // Integrity
inline constexpr char kTextReasonDeleted[] =
    "24206";  // the running file was deleted or replaced on disk
inline constexpr char kTextReasonUnusualFolder[] =
    "24207";  // it runs from %s, a temporary folder or one that others...
inline constexpr char kTextReasonAnonymousMemory[] =
    "24208";  // it runs from an anonymous memory file, which no folder holds
inline constexpr char kTextReasonNamesake[] = "24209";   // named like %s, but it runs from %s2
inline constexpr char kTextReasonOfPackage[] = "24210";  // %s of package %s2
inline constexpr char kTextReasonRatedName[] =
    "24211";  // named like a program of the process database, but no package installed %s
inline constexpr char kTextReasonModified[] =
    "24212";  // its content no longer matches the checksum of package %s
inline constexpr char kTextIntegrityPending[] = "24213";  // still being checked
inline constexpr char kTextFindingUnreadableRoot[] =
    "24230";  // in a container whose files cannot be read
inline constexpr char kTextReasonUnreadableRoot[] =
    "24231";  // it runs in a container or sandbox whose files this user may not read...

// The refresh of the list.
inline constexpr char kTextRefreshFailed[] = "24214";  // The list could not be refreshed: %s

// Processor affinity and I/O priority.
inline constexpr char kTextSetAffinity[] = "25300";         // Set Affinity...
inline constexpr char kTextSetIoPriority[] = "25301";       // I/O Priority
inline constexpr char kTextIoPriorityRealtime[] = "25302";  // Real time
inline constexpr char kTextIoPriorityHigh[] = "25303";      // High
inline constexpr char kTextIoPriorityNormal[] = "25304";    // Normal
inline constexpr char kTextIoPriorityLow[] = "25305";       // Low
inline constexpr char kTextIoPriorityIdle[] = "25306";      // Idle
inline constexpr char kTextAffinityQuestion[] =
    "25308";  // ... Do you really want to let the process %s run only on processors %s2?
inline constexpr char kTextIoPriorityQuestion[] =
    "25309";  // ... Do you really want to set the I/O priority of the process %s to %s2?
inline constexpr char kTextAffinityNotChanged[] =
    "25310";  // The processors of the process %s were not changed.
inline constexpr char kTextIoPriorityNotChanged[] =
    "25311";  // The I/O priority of the process %s was not changed.
inline constexpr char kTextAffinityTitle[] = "25312";        // Processor Affinity
inline constexpr char kTextAffinityPrompt[] = "25313";       // Processors on which %s may run:
inline constexpr char kTextAllProcessors[] = "25314";        // All processors
inline constexpr char kTextProcessorNumber[] = "25315";      // Processor %s
inline constexpr char kTextNoProcessorChosen[] = "25316";    // Choose at least one processor.
inline constexpr char kTextAffinityUnreadable[] = "25330";   // The processors ... cannot be read.

// The performance history.
inline constexpr char kTextShowPerformance[] = "25307";      // Performance Dashboard
inline constexpr char kTextPerformanceTitle[] = "25317";     // Performance
inline constexpr char kTextGraphProcessor[] = "25318";       // Processor
inline constexpr char kTextGraphMemory[] = "25319";          // Memory
inline constexpr char kTextGraphSwap[] = "25320";            // Swap
inline constexpr char kTextGraphDisk[] = "25321";            // Disk
inline constexpr char kTextGraphNetwork[] = "25322";         // Network
inline constexpr char kTextNotAvailable[] = "25323";         // not available on this system
inline constexpr char kTextPercentFigure[] = "25324";        // %s %
inline constexpr char kTextUsedOfTotal[] = "25325";          // %s of %s2
inline constexpr char kTextDiskRates[] = "25326";            // read %s/s, written %s2/s
inline constexpr char kTextNetworkRates[] = "25327";         // received %s/s, sent %s2/s
inline constexpr char kTextNoSwap[] = "25328";               // no swap space
inline constexpr char kTextHistorySpan[] = "25329";  // The last %s minutes, one point a second.
// Always on top, where the session cannot keep the window above the others.
inline constexpr char kTextOnTopNotByWindowManager[] =
    "25150";  // Not available here: the desktop's window manager keeps no window above the...
inline constexpr char kTextOnTopNotOnWayland[] =
    "25151";  // Not available here: Wayland gives programs no way to keep their window above...
// The info panel about a process that ended while it was selected.
inline constexpr char kTextProcessEnded[] = "25000";  // The process has ended.
// The settings store's states that the window tells.
inline constexpr char kTextSettingsReadOnly[] = "25050";  // The settings file cannot be changed...
// The desktop's opener that failed, with its reason.
inline constexpr char kTextOpenFailed[] = "25051";  // The desktop could not open %s: %s2
// The details window's Modules list.
inline constexpr char kTextBaseAddress[] = "25052";  // Base Address
inline constexpr char kTextModuleSize[] = "25053";   // Size
// The save at close into a settings file that is no longer this tool's.
inline constexpr char kTextSettingsStoreGone[] = "25054";  // The settings could not be saved...
// The details window's looks into a process, the search over held files.
inline constexpr char kTextThreadsPage[] = "25200";            // Threads
inline constexpr char kTextOpenFilesPage[] = "25201";          // Open Files
inline constexpr char kTextConnectionsPage[] = "25202";        // Connections
inline constexpr char kTextEnvironmentPage[] = "25203";        // Environment
inline constexpr char kTextMemoryPage[] = "25204";             // Memory
inline constexpr char kTextThreadIdColumn[] = "25205";         // Thread ID
inline constexpr char kTextThreadNameColumn[] = "25206";       // Name
inline constexpr char kTextStateColumn[] = "25207";            // State
inline constexpr char kTextThreadCpuColumn[] = "25208";        // CPU
inline constexpr char kTextThreadTimeColumn[] = "25209";       // CPU Time
inline constexpr char kTextThreadPriorityColumn[] = "25210";   // Priority
inline constexpr char kTextDescriptorColumn[] = "25211";       // Descriptor
inline constexpr char kTextPathColumn[] = "25212";             // Path
inline constexpr char kTextKindColumn[] = "25213";             // Kind
inline constexpr char kTextAccessColumn[] = "25214";           // Access
inline constexpr char kTextKindFile[] = "25215";               // file
inline constexpr char kTextKindFolder[] = "25216";             // folder
inline constexpr char kTextKindPipe[] = "25217";               // pipe
inline constexpr char kTextKindSocket[] = "25218";             // socket
inline constexpr char kTextKindDevice[] = "25219";             // device
inline constexpr char kTextKindAnonymousMemory[] = "25220";    // anonymous memory
inline constexpr char kTextKindKernelObject[] = "25221";       // kernel object
inline constexpr char kTextKindDeleted[] = "25222";            // deleted
inline constexpr char kTextKindOther[] = "25223";              // other
inline constexpr char kTextAccessRead[] = "25224";             // read
inline constexpr char kTextAccessWrite[] = "25225";            // write
inline constexpr char kTextAccessReadWrite[] = "25226";        // read and write
inline constexpr char kTextProtocolColumn[] = "25227";         // Protocol
inline constexpr char kTextLocalAddressColumn[] = "25228";     // Local Address
inline constexpr char kTextRemoteAddressColumn[] = "25229";    // Remote Address
inline constexpr char kTextPeerColumn[] = "25230";             // Peer Process
inline constexpr char kTextVariableColumn[] = "25231";         // Variable
inline constexpr char kTextValueOfVariableColumn[] = "25232";  // Value
inline constexpr char kTextShowValue[] = "25233";              // Show
inline constexpr char kTextShowAllValues[] = "25234";          // Show All Values
inline constexpr char kTextHiddenValue[] = "25235";            // (hidden: it may be a secret)
inline constexpr char kTextMemoryResident[] = "25236";         // Resident
inline constexpr char kTextMemoryPrivate[] = "25237";          // Private
inline constexpr char kTextMemoryShared[] = "25238";           // Shared
inline constexpr char kTextMemorySwapped[] = "25239";          // Swapped
inline constexpr char kTextMemoryProportional[] = "25240";     // Proportional share
inline constexpr char kTextAddressColumn[] = "25241";          // Address
inline constexpr char kTextSizeColumn[] = "25242";             // Size
inline constexpr char kTextPermissionsColumn[] = "25243";      // Permissions
inline constexpr char kTextMappingColumn[] = "25244";          // Mapping
inline constexpr char kTextFigureColumn[] = "25245";           // Figure
inline constexpr char kTextLargestMappings[] = "25246";        // Largest mappings
inline constexpr char kTextNotToldFigure[] = "25247";          // not told by this system
inline constexpr char kTextThreadsRefused[] =
    "25250";  // Only the owner or an administrator can see the threads of...
inline constexpr char kTextOpenFilesRefused[] =
    "25251";  // Only the owner or an administrator can see the open files...
inline constexpr char kTextConnectionsRefused[] =
    "25252";  // Only the owner or an administrator can see the connection...
inline constexpr char kTextEnvironmentRefused[] =
    "25253";  // Only the owner or an administrator can see the environmen...
inline constexpr char kTextMemoryRefused[] =
    "25254";  // Only the owner or an administrator can see the memory of ...
inline constexpr char kTextInspectedProcessEnded[] = "25255";  // The process has ended.
inline constexpr char kTextThreadsNotAvailable[] =
    "25256";  // This system does not tell the threads of a process.
inline constexpr char kTextOpenFilesNotAvailable[] =
    "25257";  // This system does not tell the open files of a process.
inline constexpr char kTextConnectionsNotAvailable[] =
    "25258";  // This system does not tell the connections of a process.
inline constexpr char kTextEnvironmentNotAvailable[] =
    "25259";  // This system does not tell the environment of this process.
inline constexpr char kTextMemoryNotAvailable[] =
    "25260";  // This system does not tell the memory of this process.
inline constexpr char kTextFindOpenFile[] = "25261";       // Find Open File or Module...
inline constexpr char kTextFindOpenFileTitle[] = "25262";  // Find Open File or Module
inline constexpr char kTextFindOpenFileLabel[] = "25263";  // File name or part of a path:
inline constexpr char kTextSearch[] = "25264";             // Search
inline constexpr char kTextStopSearch[] = "25265";         // Stop
inline constexpr char kTextProcessColumn[] = "25266";      // Process
inline constexpr char kTextSelectInList[] = "25267";       // Select in List
inline constexpr char kTextSearching[] = "25268";          // Searching... %s found so far
inline constexpr char kTextSearchDone[] = "25269";         // %s found in %s2 processes.
inline constexpr char kTextSearchRefused[] =
    "25270";  // %s processes of other users could not be searched: only a...
inline constexpr char kTextSearchStopped[] = "25271";        // The search was stopped: %s found.
inline constexpr char kTextKindOpenFile[] = "25272";         // open file
inline constexpr char kTextKindMappedFile[] = "25273";       // mapped file
inline constexpr char kTextKindModule[] = "25274";           // module
inline constexpr char kTextColumnPrivateMemory[] = "25275";  // Private Memory
inline constexpr char kTextFoundProcessGone[] =
    "25276";  // The process %s is no longer in the list.
inline constexpr char kTextNoSearchSnapshot[] =
    "25277";  // The processes could not be listed, so nothing was searched.
inline constexpr char kTextOpenFilesUnsupported[] =
    "25278";  // This system shows the open files of no process to this to...

}  // namespace base
