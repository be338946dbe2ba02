#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "navigation/browser_view.h"

namespace viewer::testing {

// Records where the handlers send the view; the test sets what the view reports.
class FakeBrowserView : public BrowserView {
public:
    void Navigate(const std::string &address) override { navigations.push_back(address); }
    std::string Url() const override { return url; }
    void SetUrl(const std::string &address) override { setUrls.push_back(address); }
    bool NewWindowIsUserInitiated() const override { return newWindowUserInitiated; }
    bool MayLeave() override {
        ++leaveQuestions;
        return mayLeave;
    }
    std::string NewWindowUrl() const override { return newWindowUrl; }
    void OfferNewWindow(const std::string &address) override { offers.push_back(address); }
    unsigned long long NavigationsStarted() const override {
        return navigations.size() + setUrls.size() + movedByReader;
    }

    std::string url;
    bool newWindowUserInitiated = false;
    // The reader's answer when a command asks to leave the page; how often it was asked.
    bool mayLeave = true;
    int leaveQuestions = 0;
    std::string newWindowUrl;
    std::vector<std::string> navigations;
    std::vector<std::string> setUrls;
    std::vector<std::string> offers;
    // Navigations that the reader started by other means (a link, Back) while a handler waited.
    std::atomic<unsigned> movedByReader{0};
};

}  // namespace viewer::testing
