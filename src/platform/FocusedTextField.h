#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The element that has the keyboard focus in the front application. Every
// call goes to the accessibility bus, which may be slow or stuck: callers on
// the main thread co_await the answers, and each answer comes within a
// finite time (a stuck call counts as no answer).
class FocusedElement
{
public:
    virtual ~FocusedElement() = default;

    // The role under the names the application uses for text fields:
    // "AXTextField", "AXTextArea", "AXComboBox" (editable ones only),
    // "AXSearchField"; controls that never take typed text under theirs
    // ("AXButton", "AXCheckBox", "AXRadioButton", "AXMenuItem", "AXLink",
    // "AXSlider", "AXScrollBar"); any other element keeps its own role name.
    // None when the element reports no role.
    virtual QCoro::Task<std::optional<QString>> role() = 0;
    // A password field: never a target for dictated text. An element that
    // does not answer in time counts as one.
    virtual QCoro::Task<bool> isPassword() = 0;
    // The element's whole text, read fresh (never from a cache); none when it has no text.
    virtual QCoro::Task<std::optional<QString>> value() = 0;
    // Replaces the selection with text, or inserts it at the caret when
    // nothing is selected. False when the element refused the write.
    virtual QCoro::Task<bool> replaceSelection(QString text) = 0;
};

struct FocusLookup
{
    std::shared_ptr<FocusedElement> element; // null when error is set
    int error = 0;
};

// The front application and its focused element, through the accessibility bus.
class FocusedTextField
{
public:
    // Error codes of a failed lookup, kept in the application's vocabulary.
    static constexpr int errorFailure = -25200;       // the application has no focused element
    static constexpr int errorCannotComplete = -25204; // the accessibility bus does not answer (in time)
    static constexpr int errorNoValue = -25212;        // the front window's process is not on the bus

    virtual ~FocusedTextField() = default;

    // The front application's name; none when no application is in front.
    virtual QCoro::Task<std::optional<QString>> frontApplicationName() = 0;
    // The focused element of the front application.
    virtual QCoro::Task<FocusLookup> focusedElement() = 0;

    // The lookup of this session (X11 active window, AT-SPI on a thread of its own).
    static std::shared_ptr<FocusedTextField> create();
};
