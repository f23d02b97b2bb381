#pragma once
// File and folder pickers.
//
// Pages never open a dialog while they draw: they file a request under a key, the frame loop shows at
// most one requested dialog per frame after presenting (runPendingPickers), and the page collects the
// answer with takePickedFiles in a later frame. The dialog is the desktop's own (zenity, else kdialog)
// run as a child program; while it is open the modal-loop hook is on and the dialog wait keeps frames
// coming with interface input off. Without either program the picker is drawn inside the main window
// by drawPickerWindow, which every window's interface frame calls; the dialogs asked for at once then
// wait for it the same way, with input kept for the picker alone. It is drawn in the window that asked
// for it (the one whose interface was being built when the request was filed, else the one the
// operator last clicked or typed in), which stays in front; in the main window when that window has
// closed meanwhile. It opens in the folder the dialog names, else where the last pick was made, lists
// the files of the type chosen, and takes a path typed over the folder shown.
//
// A close signal (SIGTERM, SIGINT) ends a dialog that is open as if it were cancelled, so the program
// can close.
//
// Test aid: in a test copy (TAVONEL_BACKGROUND set) TAVONEL_TEST_PICK answers every request with its
// text, in the frame that would have shown the dialog, and no dialog appears.
//
// Interface thread only.
#include <functional>
#include <string>
#include <vector>

namespace tavonel::platform {

struct FileType {
  std::string name;     // "Videos"
  std::string pattern;  // "*.mp4;*.m4v"
};

void requestOpenFiles(const std::string& key, const std::string& title, const std::vector<FileType>& types);
void requestFolder(const std::string& key, const std::string& title);
void requestSaveFile(const std::string& key, const std::string& title, const std::string& suggestedName,
                     const std::vector<FileType>& types);
// Shows the first request not yet shown, in key order.
void runPendingPickers();
// True once the request of `key` is done: its paths (empty = cancelled) go to *out and the request is
// removed. False for an unknown key or a dialog not shown or still open.
bool takePickedFiles(const std::string& key, std::vector<std::string>* out = nullptr);

// Dialogs shown at once (they block until closed; frames go on through the dialog wait).
std::vector<std::string> showOpenDialog(const std::string& title, const std::vector<FileType>& types,
                                        bool folderMode);
std::string showSaveDialog(const std::string& title, const std::string& suggestedName,
                           const std::vector<FileType>& types);
std::vector<std::string> pickFilesNow(const std::string& title, const std::vector<FileType>& types);
// The project dialogs: save mode offers the extension "tvn".
std::string pickFile(bool save, const std::string& title, const std::vector<FileType>& types,
                     const std::string& fileName, const std::string& startFolder);

// Whether a file name fits a type's pattern ("*.mp4;*.m4v", "*.*"), letters in any case: the in-window
// picker lists only the files of the type chosen.
bool fitsFileType(const std::string& name, const FileType& type);

// "Videos, audio and photos", "Videos", "Audio", "Photos", "All files".
const std::vector<FileType>& mediaFileTypes();

// Set by the program entry: told true before a dialog opens and false after it closed (in every case).
std::function<void(bool entering)>& modalLoopHook();
// Set by the program entry: called about every 10 ms while a dialog program runs, to keep frames coming.
std::function<void()>& dialogWait();

// The in-window picker, drawn when no dialog program is installed, in the window whose interface context
// is current when it is that picker's window. Call between NewFrame and Render, in every window's frame;
// the main window's last of all (`mainWindow`): a picker whose window drew no frame for a while moves
// there.
void drawPickerWindow(bool mainWindow = false);
// Whether the in-window picker is open (the frame loop keeps input for it, and no switcher key acts).
bool pickerWindowOpen();
// Whether it is open in the window of that interface context (an ImGuiContext*).
bool pickerWindowIn(const void* imguiContext);
// Whether the point (in its window) is on the in-window picker as it was last drawn.
bool pickerWindowHolds(float x, float y);
// The window the operator clicked or typed in last (its interface context), where a picker asked for
// outside any window's frame opens.
void noteInputWindow(void* imguiContext);

// Which dialog program the pickers use: "zenity", "kdialog" or "" (in-window picker), looked up on PATH
// each time, so a program installed while Tavonel runs is used from the next dialog on.
const std::string& dialogProgram();
// The text after the last "." of a suggested file name, or "" when it has none.
std::string defaultExtension(const std::string& suggestedName);

}  // namespace tavonel::platform
