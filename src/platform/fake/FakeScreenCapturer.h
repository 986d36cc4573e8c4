#pragma once

#include "platform/ScreenCapturer.h"

#include <atomic>

// Hands out a fixed image and counts the captures.
class FakeScreenCapturer : public ScreenCapturer
{
public:
    QImage captureDesktop() override
    {
        ++captures;
        return image;
    }

    QImage image;
    std::atomic<int> captures {0};
};
