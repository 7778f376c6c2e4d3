#pragma once

#include "ui_tform2.h"

#include <QWidget>

// The Info window: a picture with the program's contact details over it. It has no behaviour of
// its own; the main window creates it hidden as its child (so it dies with the main window),
// shows it from "&Info", and its close box only hides it.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView PicturePath{":/pictures/info.jpg"};

    explicit TForm2(QWidget *parent = nullptr);

    Ui::TForm2 ui;
};
