#pragma once

class I18n;
class QDialogButtonBox;
class QMessageBox;

// Captions of the standard buttons in the current language.
namespace i18n {

// Ok, Cancel, Close, Yes and No get their captions, Save gets the save caption and Open the OK
// caption; buttons the box does not hold are skipped.
void btns(const I18n &i18n, QDialogButtonBox *box);

// Ok, Cancel, Close, Yes and No; other buttons keep Qt's captions.
void msgbox_btns(const I18n &i18n, QMessageBox *box);

}  // namespace i18n
