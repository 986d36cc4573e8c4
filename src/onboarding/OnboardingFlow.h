#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The order of the first-run guide's pages and its page dots. The pages ask
// to move on; only this object changes the page. Main thread only.
class OnboardingFlow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding view model makes it")
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int activeDot READ activeDot NOTIFY currentPageChanged)
    Q_PROPERTY(bool dotsVisible READ dotsVisible NOTIFY currentPageChanged)
public:
    enum Page { permissions = 0, microphoneTest = 1, hotKeyTest = 2, hotKeySetup = 3, usageGuide = 4, ready = 5 };
    Q_ENUM(Page)
    static constexpr int dotCount = 5;

    using QObject::QObject;

    int currentPage() const { return m_page; }
    // The dot of the current page: the set-up page has none of its own.
    int activeDot() const;
    bool dotsVisible() const { return m_page != hotKeySetup; }

    // On to the next page; the hot-key test goes on past the set-up page.
    Q_INVOKABLE void advance();
    Q_INVOKABLE void goToSetup();
    Q_INVOKABLE void backToTest();
    // Any dot, forward or back, whatever the pages' own conditions.
    Q_INVOKABLE void navigateToDot(int dot);
    // The ready page's button: the guide is done.
    Q_INVOKABLE void finish();

signals:
    void currentPageChanged();
    void finished();

private:
    void setPage(int page);

    int m_page = permissions;
    bool m_finished = false;
};
