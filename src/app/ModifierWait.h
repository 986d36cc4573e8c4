#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>

class KeySynthesizer;

// Waits until the user has released every modifier key, so that a
// synthesised shortcut is not read as another one. False when a modifier is
// still held after limit. Main thread.
QCoro::Task<bool> waitForModifiersUp(std::shared_ptr<KeySynthesizer> keys, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds poll);
