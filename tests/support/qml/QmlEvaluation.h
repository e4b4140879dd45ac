// Evaluation of a script expression inside a loaded interface, as the interface's own bindings see it:
// in the context of the document that created an object, with that object as the scope, so that the
// document's ids and the root context's properties are reachable. Shared by the Quick Test setup and
// the program probe.
#pragma once

#include <QString>
#include <QVariant>

class QObject;

namespace twtest {

// Evaluates `expression` in the context of the document that created `object`, with `object` as its
// scope. On failure (no QML context, or a script error) returns an invalid variant and sets `error`;
// otherwise clears it. Script values (objects, arrays) come back as QJSValue inside the variant.
QVariant evaluateInDocument(QObject* object, const QString& expression, QString* error);

} // namespace twtest
