#pragma once

// The sheet in which the sign-in happens: a header with "Comprobar acceso", "Volver a cargar" and
// "Cancelar" over the web sign-in, with a progress box while a page loads and the sign-in's failure
// text over the page (neither takes clicks). A verified account is stored with
// UlvaraIdentity::rememberAccount, which also closes the sheet. Always light. Main thread.

// moc stops on <compare> when it is the first standard header it reads: Qt comes first here.
#include "design/SheetFrame.h"

#include "account/UlvaraIdentity.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>

class QStackedLayout;

namespace ulv {

class UlvaraWebLogin;

namespace design {
class UlvaraLabel;
}

class UlvaraLoginSheet : public design::SheetFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 920;
    static constexpr int kHeight = 690;

    UlvaraLoginSheet(UlvaraIdentity& identity, QWidget* parent);

    // The embedded web sign-in of the current reloadID.
    UlvaraWebLogin* webLogin() const { return m_webLogin; }
    bool loading() const { return m_loading; }
    const std::optional<std::string>& loadError() const { return m_loadError; }

    // "Comprobar acceso": a new checkID.
    void checkAccess();
    // "Volver a cargar": a new reloadID, that is a new web sign-in with a fresh, empty profile.
    void reload();

private:
    void buildWebLogin();
    void setLoading(bool loading);
    void setLoadError(std::optional<std::string> error);

    UlvaraIdentity& m_identity;
    QStackedLayout* m_pageLayers = nullptr;
    UlvaraWebLogin* m_webLogin = nullptr;
    QWidget* m_loadingBox = nullptr;
    QWidget* m_errorBox = nullptr;
    design::UlvaraLabel* m_errorText = nullptr;
    Uuid m_reloadID = Uuid::random();
    Uuid m_checkID = Uuid::random();
    bool m_loading = true;
    std::optional<std::string> m_loadError;
};

} // namespace ulv
