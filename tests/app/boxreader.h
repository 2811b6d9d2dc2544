// Message boxes read and closed as the user would: every 10 ms each visible
// box's title and text are noted ("title|text") and the box is accepted.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace apptest {

class BoxReader {
public:
    BoxReader() {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(top);
                if (box && box->isVisible()) {
                    boxes << box->windowTitle() + QStringLiteral("|") + box->text();
                    box->accept();
                }
            }
        });
        mTimer.start(10);
    }
    QStringList boxes;

private:
    QTimer mTimer;
};

}  // namespace apptest
