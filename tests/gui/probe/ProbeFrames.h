// The probe's timing of frames, for start-up measures of the whole program:
//   {"op":"frameAfter","expression":e[,"scope":s]} -> {"value":{"time":t,"frame":n}}: the first frame
//       of the main window that starts (its items polished, its scene not yet synchronised) with e
//       true: t the time that frame was swapped to the screen, in nanoseconds of the monotonic clock
//       (std::chrono::steady_clock, CLOCK_MONOTONIC, so that another process compares it with its own),
//       n its number among the window's swaps (1: its first).
// The answer comes once that frame is swapped; the connection sends nothing else meanwhile. The request
// asks the window for a frame, so that an expression that already holds is answered too. A request sent
// before a frame starts is in place for that frame, the window's first included (see ProbeServer).
#pragma once

#include <QJsonObject>

class QEvent;
class QLocalSocket;
class QObject;

namespace twtest {

// Whether `request` is the frame op's.
bool isFrameRequest(const QJsonObject& request);
// Answers `request` on `socket` once its frame is swapped (or at once with an error: no main window,
// a script error). The wait goes with the socket.
void answerAfterFrame(QLocalSocket* socket, const QJsonObject& request);
// Whether `event` to `receiver` is about to start the first frame of a Quick window (its first expose or
// update request); the window's swaps are counted from then.
bool startsFirstFrame(QObject* receiver, QEvent* event);

} // namespace twtest
