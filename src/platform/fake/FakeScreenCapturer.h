#pragma once

#include "platform/ScreenCapturer.h"

#include <atomic>

// Hands out a fixed image (or its part) and counts the captures.
class FakeScreenCapturer : public ScreenCapturer
{
public:
    QImage captureDesktop() override
    {
        ++captures;
        return image;
    }
    QImage captureRegion(const QRect &region) override
    {
        ++captures;
        return image.isNull() ? QImage() : image.copy(region);
    }

    QImage image;
    std::atomic<int> captures {0};
};
