#pragma once

// What the user can do with the gallery's pictures: open one or its folder, open the saved
// article, combine them into a PDF, a looping GIF or a Word document, load a folder of pictures,
// remove thumbnails. Each is a named action (its object name below) that the gallery's menu
// shows, enabled as the gallery and the article are; Del removes the selected thumbnails. The
// exports run off the window, one at a time, with a progress dialog.

#include <QAction>
#include <QMenu>
#include <QObject>

#include "article/article_command.h"
#include "core/desktop.h"
#include "gallery/gallery_model.h"
#include "shell/desktop_services.h"
#include "shell/dialogs.h"

namespace tovrin {

class ExportRunner;
class GalleryView;

class GalleryCommands : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        GalleryModel& gallery;
        GalleryView& view;
        const ArticleCommand& article;  // the article whose pictures the gallery shows
        Desktop& desktop;               // messages and error reports
        DesktopServices& services;
        const Dialogs& dialogs;
    };

    // The actions are children of `window`, their shortcut the view's.
    GalleryCommands(Parts parts, QWidget* window);
    // An export still running is cancelled and waited for.
    ~GalleryCommands() override;

    // The gallery's menu: the actions, in their groups.
    void FillMenu(QMenu& menu);
    // Opens a picture with the desktop's viewer (a double click).
    void OpenPicture(int row);
    // The gallery now shows an article's pictures (not a folder the user loaded).
    void ShowingArticle() { fromFolder_ = false; }

  Q_SIGNALS:
    // An export has ended, whichever way (tests wait for it).
    void exportEnded();

  private:
    QAction* AddAction(const char* name, const char* caption, void (GalleryCommands::*slot)());
    // Enables each action as the gallery and the article are now.
    void UpdateActions();
    void OpenPictureFolder();
    void OpenSavedArticle();
    void ExportPdf() { ExportPdfOrGif(true); }
    void ExportGif() { ExportPdfOrGif(false); }
    void ExportPdfOrGif(bool pdf);
    void ExportWordAscending() { ExportWord(false); }
    void ExportWordDescending() { ExportWord(true); }
    void ExportWord(bool descending);
    void LoadPictureFolder();
    void RemoveSelectedPictures();

    Parts parts_;
    QWidget* window_;
    ExportRunner* exports_;
    bool fromFolder_ = false;               // loaded by the user rather than by an article
    std::vector<QAction*> pictureActions_;  // enabled while there are pictures
    QAction* openArticle_ = nullptr;
    QAction* openFolder_ = nullptr;
    QAction* exportPdf_ = nullptr;
    QAction* exportGif_ = nullptr;
    QAction* wordAscending_ = nullptr;
    QAction* wordDescending_ = nullptr;
    QAction* loadFolder_ = nullptr;
    QAction* remove_ = nullptr;
};

}  // namespace tovrin
