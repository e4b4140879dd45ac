// A window of the test that records every key event it receives.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QString>
#include <QWindow>
#include <vector>

namespace twtest {

struct RecordedKey {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool autoRepeat;
    int count;
};

class RecordingWindow : public QWindow {
  public:
    std::vector<RecordedKey> keys;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            keys.push_back(
                {key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count()});
        }
        return QWindow::event(event);
    }
};

} // namespace twtest
