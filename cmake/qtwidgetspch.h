// The Qt headers that the widget modules' sources, their generated forms
// and their meta-object code include: each widget module compiles them once
// into a precompiled header instead of once per source file, where they
// take most of the compiler's time.
#pragma once

#include "qtcorepch.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
