#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The kinds of text field that dictated text goes into.
enum class FieldRole { textField, textArea, comboBox, searchField };

// The role of an element: the kind of text field it is, or, for any other
// element (a combo box that cannot be edited included), the role as the
// toolkit names it ("push button", "combo box").
struct ElementRole {
    std::optional<FieldRole> field;
    QString name; // empty for a text field
    // A control that never takes typed text (a button, a check box, a menu
    // item, a link, a slider, a scroll bar): a paste sent to it goes nowhere.
    bool takesNoText = false;
};

// The element that has the keyboard focus in the front application. Every
// call goes to the accessibility bus, which may be slow or stuck: callers on
// the main thread co_await the answers, and each answer comes within a
// finite time (a stuck call counts as no answer).
class FocusedElement
{
public:
    virtual ~FocusedElement() = default;

    // The element's role; none when it reports no role.
    virtual QCoro::Task<std::optional<ElementRole>> role() = 0;
    // A password field: never a target for dictated text. An element that
    // does not answer in time counts as one.
    virtual QCoro::Task<bool> isPassword() = 0;
    // The element's whole text, read fresh (never from a cache); none when it has no text.
    virtual QCoro::Task<std::optional<QString>> value() = 0;
    // Replaces the selection with text, or inserts it at the caret when
    // nothing is selected. False when the element refused the write; none
    // when no answer came in time: the write may still take effect once the
    // application gets to it.
    virtual QCoro::Task<std::optional<bool>> replaceSelection(QString text) = 0;
};

// Why the focused element could not be found.
enum class LookupError {
    noFocusedElement, // the application has no focused element
    noAnswer,         // the accessibility bus does not answer (in time)
    notOnBus,         // the front window's process is not on the bus
};

struct FocusLookup
{
    std::shared_ptr<FocusedElement> element; // null when error is set
    std::optional<LookupError> error;
};

// The front application and its focused element, through the accessibility bus.
class FocusedTextField
{
public:
    virtual ~FocusedTextField() = default;

    // The front application's name; none when no application is in front.
    virtual QCoro::Task<std::optional<QString>> frontApplicationName() = 0;
    // The focused element of the front application.
    virtual QCoro::Task<FocusLookup> focusedElement() = 0;

    // The lookup of this session (X11 active window, AT-SPI on a thread of its own).
    static std::shared_ptr<FocusedTextField> create();
};
