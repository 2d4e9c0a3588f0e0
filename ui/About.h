#pragma once

#include <QDialog>
#include <QMargins>

class QFontMetrics;
class QFrame;
class QGridLayout;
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
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    TDesktop& FDesktop;
    QLabel* FBanner = nullptr;
    QFrame* FPanel = nullptr;
    QMargins FFittedFrame; // the window manager's frame the size was fitted for
    bool FClosedUp = false; // the groups of text closed up for a small screen

    // The constructor's steps, in the order the widgets are made (which is
    // their tab order).
    void SetUpWindow();
    void CreateBanner();
    QFrame* CreatePanel();
    void CreateDescription(QGridLayout* grid);
    void CreateSteps(QGridLayout* grid);
    void CreateCommandLineExample(QGridLayout* grid);
    void CreateSupportLink(QGridLayout* grid);

    // Sizes the window to its screen's available area with its frame: the
    // banner gives way first, then the window widens so that the texts need
    // fewer lines.
    void FitScreen();
    // The pictures, the grey texts and the link in the palette's colours.
    void FollowPalette();
};

// The command line the About window gives as an example: the program in
// programFolder coding plan.txt in documentFolder.
QString ExampleCommandLine(const QString& programFolder, const QString& documentFolder);
// The same, cut to width in metrics: the program's name and the arguments'
// shape stay whole, the folders are cut in their middle.
QString ExampleCommandLine(const QString& programFolder, const QString& documentFolder, const QFontMetrics& metrics,
                           int width);

} // namespace kestrale
