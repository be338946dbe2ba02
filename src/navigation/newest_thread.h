#pragma once

// Discovery of the forum's newest thread and the jump to a typed thread number.

#include <functional>
#include <string>
#include <string_view>

#include "navigation/browser_view.h"

namespace viewer {

// The body of the last download of the newest-threads page; empty when it failed.
extern std::string GuidePageHtml;

// The markers that frame the first thread number on the newest-threads page.
std::string GuideStartMarker();
std::string_view GuideEndMarker();  // GBK bytes, 46 of them

// A modal input box: shows `answer` selected in its field under `caption` ("" gives the
// default caption "请输入："); on confirm stores the field's text in `answer` and returns true,
// on cancel leaves `answer` alone and returns false. Texts are code-page bytes.
using AskText = std::function<bool(std::string_view caption, std::string &answer)>;

// Downloads the newest-threads page, stores its first thread number in CurrentThread and
// opens that thread. The markers read the number first, byte for byte; when they find none,
// the rows are read as the forum's current pages write them (newest_row.h). When the page gives no
// number (the forum is down, answers too slowly, or sends a page without the list), CurrentThread
// is emptied and the view opens the list instead.
void ShowNewestThread(BrowserView &view);
// The same at start-up, when there is no view yet: the request goes out first, and openView
// runs once while the forum answers (or once the download has failed) to create the view that
// the thread then opens in. Nothing is sent to the view before it exists. Once the download
// has ended, `stillWanted` (when given) is asked whether its answer may still move anything:
// when it says no, the reader has taken the view over meanwhile, and neither the view nor
// CurrentThread nor GuidePageHtml changes.
using OpenView = std::function<BrowserView &()>;
using StillWanted = std::function<bool()>;
void ShowNewestThread(const OpenView &openView, const StillWanted &stillWanted = {});
// "跳转": asks for a thread number and opens it; a cancelled box shows the newest thread. Either
// way the view is asked whether the page on screen may be left (after a cancelled box, once the
// look-up has answered); when not, nothing changes. A look-up whose answer comes after the view
// has started another navigation changes nothing either.
void JumpToThread(BrowserView &view, const AskText &ask);

}  // namespace viewer
