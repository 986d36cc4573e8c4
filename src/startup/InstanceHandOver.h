#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

class DataFolderLock;
class HistoryStore;
class SingleInstance;

// This process's place, given to the build a self-update started: the
// history is written and then held (history may be none), the data folder's
// lock and the single-instance name are given up, and the new build has
// limit to take the name and come up (isUp, endNewBuild, as
// SingleInstance::handOver()). True when it did; false when it did not, with
// the lock, the name and the history's writes taken back (the history
// written whole when its files changed meanwhile).
QCoro::Task<bool> handOverInstance(SingleInstance &instance, DataFolderLock &lock, HistoryStore *history,
                                   std::chrono::milliseconds limit, std::function<bool()> isUp,
                                   std::function<void()> endNewBuild);
