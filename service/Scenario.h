/*
 * Holds the scripted misbehaviour of one connection and the help text that describes it. A
 * default-constructed Scenario asks for none, and fromQuery() changes just the fields that the
 * query names. The item names in scenarioHelp and those that fromQuery() looks up are separate
 * lists, so a change to one needs the same change in the other. Items are not checked against one
 * another: no_ready and double_ready can both be set.
 */
#pragma once

#include <QString>

#include <optional>

// Misbehaviour that a test can ask of one pipeline connection. The service
// honours it only when started with --allow-scenarios; otherwise the query is
// ignored. This text is the one list of scenarios; --help prints it.
inline constexpr char scenarioHelp[] = R"(Scenarios (only with --allow-scenarios), one connection at a time:
  append "&scenario=ITEM,ITEM,..." to the WebSocket URL, after the token.
  Values are percent-encoded; an unknown item is answered with an error
  "bad_scenario" and the connection is closed.

  Answers leave in order; a delay counts from the previous answer or from the
  client message that caused the answer, whichever is later.

  no_ack                      never send "prepare_ack"
  ack_delay_ms=N              send "prepare_ack" N ms late
  no_ready                    never send "ready"
  ready_delay_ms=N            send "ready" N ms late
  double_ready                send "ready" twice
  result_before_stop          send the result right after "ready"; after "stop"
                              only "asr_done" follows
  asr_done_delay_ms=N         send "asr_done" N ms after "stop"
  result_delay_ms=N           send the result N ms after "asr_done"
  no_result                   after "stop" send "asr_done" and nothing more
  error_instead_of_result=C   answer "stop" with "asr_done" and an error of code C
  error_after_result=C        send an error of code C right after the result
  error_message=TEXT          message of those errors (default "scripted failure")
  error_without_code          leave "code" out of those errors
  error_without_message       leave "message" out of those errors
  close_after=WHEN            abort the TCP connection, without a close frame,
                              on receiving WHEN: prepare (also "start"),
                              context or stop
  unparseable_frame           before "ready", send a text frame that is not JSON:
                              "坏帧x" repeated 50 times (150 characters)
  unknown_type_frame          before "ready", send a type that forges a log line:
                              {"type":"mystery\n[App] forged"} (a JSON newline)
  numeric_type_frame          before "ready", send {"type":42}
  binary_frame_from_server    before "ready", send a binary frame of 4 bytes
  update_available            send "update_available" right after "ready"
  text=TEXT                   the result's text is TEXT (may be empty) instead
                              of "pcm bytes=N fnv=XXXXXXXX"
  label=NAME                  name the connection in the console line written
                              when it ends (letters, digits, "-" and "_", at
                              most 40)
)";

// A plain value that refers to nothing in the query it was read from, so it may outlive that
// string.
struct Scenario
{
    // Never is the default and has no word in the query; "close_after=never" is refused.
    enum class CloseAfter { Never, Prepare, Context, Stop };

    bool noAck = false;
    // Milliseconds, from 0 to 60000 when read from a query; 0 stands for an item that was not
    // given. The same holds for the other delays.
    int ackDelayMs = 0;
    bool noReady = false;
    int readyDelayMs = 0;
    bool doubleReady = false;
    bool resultBeforeStop = false;
    int asrDoneDelayMs = 0;
    int resultDelayMs = 0;
    bool noResult = false;
    // Unset means that no such error was asked for. A code read from a query is not empty, since
    // fromQuery() refuses "error_instead_of_result=".
    std::optional<QString> errorInsteadOfResult; // the error's code
    std::optional<QString> errorAfterResult;     // the error's code
    // One message for both errors above; "error_message=" sets it to an empty string.
    QString errorMessage = QStringLiteral("scripted failure");
    // Kept apart from the code itself, which stays set while this flag asks for it to be left out.
    bool errorWithoutCode = false;
    bool errorWithoutMessage = false;
    CloseAfter closeAfter = CloseAfter::Never;
    bool unparseableFrame = false;
    bool unknownTypeFrame = false;
    bool numericTypeFrame = false;
    bool binaryFrameFromServer = false;
    bool updateAvailable = false;
    // Unset and empty differ: "text=" asks for an empty result text, while no item at all leaves
    // the usual one.
    std::optional<QString> text;
    // Empty when no label was asked for; one read from a query has 1 to 40 characters.
    QString label;

    // Reads the "scenario" item of a percent-encoded URL query (none: the
    // default scenario). On a bad item returns nothing and says why in *error.
    static std::optional<Scenario> fromQuery(const QString &encodedQuery, QString *error);
};
