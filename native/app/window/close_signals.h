#pragma once
// SIGTERM, SIGINT and SIGHUP as a close, whenever they come.
//
//   catchCloseSignals   from the program's first moments: a close signal is kept as a flag instead of
//                       ending the program where it stands (before the window exists the default would
//                       end it with no save and no word to the engine)
//   takeCloseSignal     true once per close signal since the last call; the main window's pump turns it
//                       into a close request once the window is there
//   closeSignalPending  whether one came that was not taken yet (a dialog that waits ends for it)
namespace tavonel {

void catchCloseSignals();
bool takeCloseSignal();
bool closeSignalPending();

}  // namespace tavonel
