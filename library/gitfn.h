// The implementation callbacks of the host-language Git functions. Each takes
// the host's argument block and the address of the double result, and
// returns 0 to the host (1 from a GET function whose list does not exist).
#pragma once

#include "interface/records.h"

int gitClone(HostArgList* arguments, double* result);
int gitStatus(HostArgList* arguments, double* result);
// Takes path and status-word pairs from argument 2 onwards; the word "DELETED" removes the path
// from the index. A failure on any path leaves the index file unwritten.
int gitIndexAdd(HostArgList* arguments, double* result);
// Resets each path to HEAD's commit in a single reset; with an unborn or missing HEAD it removes
// the paths from the index. An empty path is refused.
int gitIndexRemove(HostArgList* arguments, double* result);
int gitStatusGet(HostArgList* arguments, double* result);
int gitStatusFree(HostArgList* arguments, double* result);
// A sixth argument, when one is passed, makes a second parent, and then the reference must already
// resolve to a commit.
int gitCommit(HostArgList* arguments, double* result);
int gitVersion(HostArgList* arguments, double* result);
int gitPull(HostArgList* arguments, double* result);
// An empty or all-blank refspec argument falls back to origin's own refspecs. A refspec that
// matches nothing on origin is reported.
int gitFetch(HostArgList* arguments, double* result);
int gitPush(HostArgList* arguments, double* result);
int gitCommitLog(HostArgList* arguments, double* result);
int gitCommitGet(HostArgList* arguments, double* result);
int gitCommitFree(HostArgList* arguments, double* result);
int gitReset(HostArgList* arguments, double* result);
int gitResetFile(HostArgList* arguments, double* result);
int gitDiff(HostArgList* arguments, double* result);
int gitDiffGet(HostArgList* arguments, double* result);
int gitDiffFree(HostArgList* arguments, double* result);
int gitDeleteRepo(HostArgList* arguments, double* result);
int gitBranchNew(HostArgList* arguments, double* result);
int gitBranchDelete(HostArgList* arguments, double* result);
int gitBranchCheckout(HostArgList* arguments, double* result);
int gitBranchMerge(HostArgList* arguments, double* result);
int gitDiffFileIndex(HostArgList* arguments, double* result);
int gitDiffToFile(HostArgList* arguments, double* result);
int gitRebase(HostArgList* arguments, double* result);
int gitRebaseOp(HostArgList* arguments, double* result);
int gitSetUrl(HostArgList* arguments, double* result);
int gitStash(HostArgList* arguments, double* result);
int gitStashPop(HostArgList* arguments, double* result);
int gitStashDrop(HostArgList* arguments, double* result);
int gitStashApply(HostArgList* arguments, double* result);
int gitInitRepo(HostArgList* arguments, double* result);
