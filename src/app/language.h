#pragma once

#include <QString>

namespace viewer {

// The program speaks Simplified Chinese on every system, whatever the user's locale: Qt's own
// words (standard buttons, the view's menu), the engine's own pages and the language that the
// view's requests ask for. Once, after the application object exists and before the first web
// view, as the engine takes its language when it starts. A missing translation leaves that
// library's words in English.
void SpeakSimplifiedChinese();

// The Accept-Language of the view's requests, as the engine sends it: "zh-CN".
QString ViewAcceptLanguage();

}  // namespace viewer
