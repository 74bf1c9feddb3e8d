#pragma once
#include <QMainWindow>

// The main window. Filled in by its own module.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget *parent = nullptr);
};
