// A window's named controls as the widget tests find, read and drive them.
#pragma once

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <vector>

namespace sxtest {

// The child of `parent` named `name`; a missing one fails the test.
template <class T>
T *child(const QObject &parent, const char *name) {
    T *w = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Types `text` over what the field holds and presses Return, as a user does.
inline void type(QLineEdit *field, const QString &text) {
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The entries of a list, in order.
inline QStringList texts(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The first argument of every emission a spy caught, as a number.
inline std::vector<int> ints(const QSignalSpy &spy) {
    std::vector<int> v;
    for (const QList<QVariant> &args : spy) v.push_back(args.at(0).toInt());
    return v;
}

// Whether the label shows the picture at `resource`, pixel for pixel.
inline bool shows(const QLabel *label, const QString &resource) {
    return label->pixmap().toImage() == QPixmap(resource).toImage();
}

}  // namespace sxtest
