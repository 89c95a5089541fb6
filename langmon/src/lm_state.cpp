// The state of each port's documents and the thread's way to it: the
// entries of a port make its state current for the thread that runs them.
#include <langmon/lm.h>

#include <cstdio>

#include <win/winspool.h>

#include "lm_private.h"

namespace {

thread_local LM_PortState* t_current = nullptr;

LM_PortState& OwnState() {
  thread_local LM_PortState own;
  return own;
}

}  // namespace

LM_PortState* LM_NewPortState() {
  auto* state = new LM_PortState{};
  state->job.tuning = LM_NextTuning();
  return state;
}

void LM_FreePortState(LM_PortState* state) {
  if (!state) return;
  LM_FreeBuffer(&state->job);
  LM_CloseDataCopy(&state->job);
  if (state->job.printer) ClosePrinter(state->job.printer);
  delete state;
}

LM_PortScope::LM_PortScope(LM_PortState* state) : previous_(t_current) {
  if (state) t_current = state;
}

LM_PortScope::~LM_PortScope() { t_current = previous_; }

LM_PortState* LM_CurrentPortState() { return t_current ? t_current : &OwnState(); }
BOOL LM_ServesPort() { return t_current != nullptr; }
LM_Job* LM_CurrentJob() { return &LM_CurrentPortState()->job; }
LM_Status* LM_CurrentStatus() { return &LM_CurrentPortState()->status; }
