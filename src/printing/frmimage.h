#pragma once
// "Resize Company Logo": the logo picture at its natural size; the dialog's height sets the
// picture's size, its width follows the picture's proportions. Closing scales the preview's logo
// by the same factors and gives it the picture.

#include <QDialog>
#include <QImage>

class QLabel;
class frmPrintGraph;

class frmImage : public QDialog {
public:
    explicit frmImage(QWidget *parent = nullptr);

    // The scale applied to the preview's logo; nothing changes without a picture.
    void ApplyTo(frmPrintGraph &preview) const;

    // The picture's size as shown, pixels.
    QSize pictureSize() const { return m_shown; }
    QSize naturalSize() const { return m_natural; }
    bool loading() const { return mLoading; }

    QLabel *Image1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Form_Resize();

    bool mLoading = true;
    QImage m_picture;
    QSize m_natural;
    QSize m_shown;
};
