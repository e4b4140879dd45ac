// The scripted rows that the list-model doubles share between all their instances: the one update
// that merges values into a row and tells every instance of the model about it.
#pragma once

#include <QList>
#include <QVariantList>
#include <QVariantMap>

// Merges `values` into row `row` of `rows` (nothing for a row outside them) and signals the change on
// every model of `models`.
template <typename Model>
void updateSharedRow(QVariantList& rows, const QList<Model*>& models, int row, const QVariantMap& values) {
    if (row < 0 || row >= rows.size()) {
        return;
    }
    QVariantMap current = rows.at(row).toMap();
    for (auto it = values.begin(); it != values.end(); ++it) {
        current.insert(it.key(), it.value());
    }
    rows[row] = current;
    for (Model* model : models) {
        emit model->dataChanged(model->index(row), model->index(row));
    }
}
