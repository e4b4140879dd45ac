/*
 * Runs a script expression in an object's own document context and reports failure through the
 * error string.
 */
#include "QmlEvaluation.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

namespace twtest {

QVariant evaluateInDocument(QObject* object, const QString& expression, QString* error) {
    error->clear();
    QQmlContext* context = object ? QQmlEngine::contextForObject(object) : nullptr;
    if (!context) {
        *error = QStringLiteral("the object has no QML context");
        return {};
    }
    QQmlExpression evaluation(context, object, expression);
    bool undefined = false;
    const QVariant value = evaluation.evaluate(&undefined);
    // An undefined result also gives an invalid variant, so only the error string tells failure
    // apart.
    if (evaluation.hasError()) {
        *error = evaluation.error().toString();
        return {};
    }
    return value;
}

} // namespace twtest
