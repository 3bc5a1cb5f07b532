// Test hooks of the decision log. Not exported from the shared module.
#ifndef ZPOPCTRL_DIAG_DECISION_LOG_TESTING_H_
#define ZPOPCTRL_DIAG_DECISION_LOG_TESTING_H_

namespace popCtrl {

// Sets the log switch as start-up would have.
void SetLogEnabledForTesting(bool on);

// Turns the switch off and forgets the logger, closing its file, so that the
// next line opens the log again as a new process would. No line may be in
// progress on another thread.
void ResetDecisionLogForTesting();

}  // namespace popCtrl

#endif  // ZPOPCTRL_DIAG_DECISION_LOG_TESTING_H_
