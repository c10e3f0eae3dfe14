// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The name of a plugin library to load, or the reason why there is none.
#ifndef VPLUGINNAME_H
#define VPLUGINNAME_H

#include <QString>

// A plain value of a text and an error flag: either a plugin library name or an error message.
class VPluginName
{
public:
    // A plugin name; an empty name is not valid, but is no error either.
    explicit VPluginName(const QString &name = QString())
        : m_text(name)
    {
    }

    // A plugin name holding name.
    static VPluginName fromName(const QString &name) { return VPluginName(name); }
    // An error carrying message; its name() is empty.
    static VPluginName fromErrorString(const QString &message)
    {
        VPluginName result(message);
        result.m_isError = true;
        return result;
    }

    // True for a non-empty name that is not an error.
    bool isValid() const { return !m_isError && !m_text.isEmpty(); }
    // True when this carries an error message.
    bool isError() const { return m_isError; }
    // The plugin library name; empty for an error.
    QString name() const { return m_isError ? QString() : m_text; }
    // The error message; empty when this is no error.
    QString errorString() const { return m_isError ? m_text : QString(); }

    bool operator==(const VPluginName &other) const { return m_isError == other.m_isError && m_text == other.m_text; }
    bool operator!=(const VPluginName &other) const { return !(*this == other); }

private:
    QString m_text;
    bool m_isError = false;
};

#endif
