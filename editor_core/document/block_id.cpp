#include "editor_core/document/block_id.h"

#include <QUuid>

QString newBlockId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
