#pragma once

// The keys that a reader knows from a browser, bound in the main window:
//   F5, Ctrl+R                 reload          Shift+F5, Ctrl+Shift+R   reload from the forum
//   Alt+Left, Alt+Right        back, forward   (the engine itself takes the mouse's side buttons)
//   Esc                        close the find field, else stop loading (MainWindow's own
//                              Esc, which also ends the start-up's wait and dismisses downloads)
//   Ctrl++, Ctrl+=, Ctrl+-     zoom in, out    Ctrl+0   the design's size
//   Ctrl+F                     the find field  F3, Shift+F3   next and previous match
//   Ctrl+Shift+Delete          asks, then forgets the login, the cache and the local storage
// None of them is a key that a page's text field uses for editing, so the engine keeps those.

class QWidget;

namespace viewer {

class FindBar;
class WebView;

// The zoom factor `steps` levels above (or below, when negative) `current`, on the ladder of
// levels that browsers use (25 % to 500 %). A factor between two levels, as the engine's own
// Ctrl+wheel leaves it, steps to the nearest level in that direction; the ends stay put.
double SteppedZoomFactor(double current, int steps);

// Binds the keys above, but Esc, for the whole of `window`.
void InstallBrowserKeys(QWidget &window, WebView &view, FindBar &findBar);

}  // namespace viewer
