#pragma once
// A modal dialog that no test answers would wait for a user who is not there until the test
// program is killed. The watch closes such a dialog and fails the running test function, naming
// the dialog, so that a missing file or an unexpected question shows at once.

namespace dialogs {

// How many answers (answer_next) are waiting for a dialog; dialogs opened then are expected.
int& answers_waiting();

// Starts the watch: a modal widget (not a progress dialog) that stays open longer than
// `patience_ms` while no answer waits is rejected and fails the current test function.
void watch_unexpected_dialogs(int patience_ms = 3000);

// For a test that opens dialogs and handles them its own way for a while.
class ExpectDialogs {
public:
    ExpectDialogs() { ++answers_waiting(); }
    ~ExpectDialogs() { --answers_waiting(); }
    ExpectDialogs(const ExpectDialogs&) = delete;
    ExpectDialogs& operator=(const ExpectDialogs&) = delete;
};

} // namespace dialogs
