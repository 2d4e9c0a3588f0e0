#pragma once

#include <QDialog>

class QFontMetrics;
class QFrame;
class QLabel;
class QPushButton;

namespace kestrale {

class TDesktop;

// A small modal window with the program's description, brief instructions,
// an example command line and a link to the program's guide. The main window
// builds a new one for every showing and frees it afterwards.
class TfrmAbout : public QDialog {
    Q_OBJECT

public:
  // Opens its link through desktop.
  TfrmAbout(QWidget* owner, TDesktop& desktop);

  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label10;
  QLabel* Label11;
  QLabel* lblCredit;
  QLabel* Image1;
  QPushButton* btnClose;

  void btnCloseClick();
  void Label4Click();

  // What the link opens: the guide installed with the program.
  static QString GuideAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TDesktop& FDesktop;

    // The constructor's steps, in the order the widgets are made (which is
    // their tab order).
    void SetUpWindow();
    void CreateBanner();
    QFrame* CreatePanel();
    void CreateDescription(QFrame* panel);
    void CreateSteps(QFrame* panel);
    void CreateCommandLineExample(QFrame* panel);
    void CreateSupportLink(QFrame* panel);
};

// The command line the About window gives as an example: the program in
// programFolder coding plan.txt in documentFolder.
QString ExampleCommandLine(const QString& programFolder, const QString& documentFolder);
// The same, cut to width in metrics: the program's name and the arguments'
// shape stay whole, the folders are cut in their middle.
QString ExampleCommandLine(const QString& programFolder, const QString& documentFolder, const QFontMetrics& metrics,
                           int width);

} // namespace kestrale
