<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommandLine</name>
    <message>
        <source>Reads one UHF RFID tag on the hot-key and types its ID into the focused application.
Started while it already runs, the options go to the running program.</source>
        <translation>Liest auf das Tastenkürzel hin ein UHF-RFID-Tag und tippt seine ID in die aktive Anwendung.
Läuft das Programm schon, gehen die Optionen an das laufende Programm.</translation>
    </message>
    <message>
        <source>Scan for a tag now, as the hot-key does. Exit status 0 when the ID was handed out, 1 with the reason on standard error otherwise.</source>
        <translation>Jetzt nach einem Tag suchen, wie das Tastenkürzel. Rückgabewert 0, wenn die ID übergeben wurde, sonst 1 mit dem Grund auf der Standardfehlerausgabe.</translation>
    </message>
    <message>
        <source>Open the settings.</source>
        <translation>Die Einstellungen öffnen.</translation>
    </message>
    <message>
        <source>Show the status window.</source>
        <translation>Das Statusfenster zeigen.</translation>
    </message>
    <message>
        <source>End the running program.</source>
        <translation>Das laufende Programm beenden.</translation>
    </message>
    <message>
        <source>Unexpected argument: %1</source>
        <translation>Unerwartetes Argument: %1</translation>
    </message>
    <message>
        <source>Only one of these options at a time: %1</source>
        <translation>Nur eine dieser Optionen auf einmal: %1</translation>
    </message>
    <message>
        <source>Scan for a tag as --scan does, print its ID on standard output and hand nothing to any window. Exit status as for --scan.</source>
        <translation>Wie --scan nach einem Tag suchen, seine ID auf der Standardausgabe ausgeben und nichts an ein Fenster übergeben. Rückgabewert wie bei --scan.</translation>
    </message>
    <message>
        <source>Hand the text of the newest successful scan to the focused window again. Exit status 1 with the reason when there is none.</source>
        <translation>Den Text des neuesten erfolgreichen Scans noch einmal an das aktive Fenster übergeben. Rückgabewert 1 mit dem Grund, wenn es keinen gibt.</translation>
    </message>
    <message>
        <source>Print the newest scans of the journal, newest first, one line each; also while the program does not run.</source>
        <translation>Die neuesten Scans des Journals ausgeben, den neuesten zuerst, je eine Zeile; auch wenn das Programm nicht läuft.</translation>
    </message>
    <message>
        <source>With --history: print at most N scans (default 20).</source>
        <translation>Mit --history: höchstens N Scans ausgeben (Standard 20).</translation>
    </message>
    <message>
        <source>With --history: one JSON object per line with the keys time, trigger, id, text, mode, success, reason and target.</source>
        <translation>Mit --history: ein JSON-Objekt je Zeile mit den Schlüsseln time, trigger, id, text, mode, success, reason und target.</translation>
    </message>
    <message>
        <source>With --history: the same columns as CSV with a header line.</source>
        <translation>Mit --history: dieselben Spalten als CSV mit einer Kopfzeile.</translation>
    </message>
    <message>
        <source>%1 goes only with --history.</source>
        <translation>%1 gibt es nur zusammen mit --history.</translation>
    </message>
    <message>
        <source>--limit takes a whole number above 0, not %1.</source>
        <translation>--limit erwartet eine ganze Zahl über 0, nicht %1.</translation>
    </message>
    <message>
        <source>Show the window of the recent scans.</source>
        <translation>Das Fenster der letzten Scans zeigen.</translation>
    </message>
    <message>
        <source>Switch presence mode on or off, or the other way round: while it is on, every tag entering the reader&apos;s field is handed out once.</source>
        <translation>Präsenzmodus ein- oder ausschalten oder umschalten: solange er an ist, wird jeder Tag, der in das Feld des Lesegeräts kommt, einmal ausgegeben.</translation>
    </message>
    <message>
        <source>--presence takes on, off or toggle, not %1</source>
        <translation>--presence nimmt on, off oder toggle, nicht %1</translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>%1 cannot be used as a hot-key. Please choose another key.</source>
        <translation>%1 kann nicht als Tastenkürzel verwendet werden. Bitte wählen Sie eine andere Taste.</translation>
    </message>
    <message>
        <source>Insert field</source>
        <translation>Feld einfügen</translation>
    </message>
    <message>
        <source>For the SGTIN %1</source>
        <translation>Für die SGTIN %1</translation>
    </message>
    <message>
        <source>For the SGTIN %1 with the TID %2</source>
        <translation>Für die SGTIN %1 mit der TID %2</translation>
    </message>
    <message>
        <source>The hot-key reads one tag: for one item at a desk. Where other tags lie within range, the nearest tag can be taken when the reader reports the signal strength.</source>
        <translation>Der Hotkey liest einen Tag: für einen Gegenstand am Schreibtisch. Liegen andere Tags in Reichweite, kann der nächste Tag genommen werden, wenn das Lesegerät die Signalstärke meldet.</translation>
    </message>
    <message>
        <source>The hot-key switches reading on and off: every tag entering the field goes out once, for items passed over the reader one by one. It switches itself off when the focus moves to another window.</source>
        <translation>Der Hotkey schaltet das Lesen ein und aus: jeder Tag, der in das Feld kommt, wird einmal ausgegeben, für Gegenstände, die einzeln über das Lesegerät geführt werden. Wechselt der Fokus in ein anderes Fenster, schaltet es sich aus.</translation>
    </message>
    <message>
        <source>The hot-key reads every tag in the field, one ID a line: for counting a box of items in one go.</source>
        <translation>Der Hotkey liest jeden Tag im Feld, eine ID pro Zeile: um eine Kiste voller Gegenstände auf einmal zu erfassen.</translation>
    </message>
    <message>
        <source>For two tags in a batch, %1 and the one after it</source>
        <translation>Für zwei Tags eines Stapels, %1 und den folgenden</translation>
    </message>
</context>
<context>
    <name>ConfigDialogClass</name>
    <message>
        <source>TalvixApp - Config</source>
        <translation>TalvixApp - Einstellungen</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Prepend</source>
        <translation>Voranstellen</translation>
    </message>
    <message>
        <source>New Line</source>
        <translation>Neue Zeile</translation>
    </message>
    <message>
        <source>Prefix:</source>
        <translation>Präfix:</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message>
        <source>Split up with &apos;-&apos;</source>
        <translation>Mit &apos;-&apos; trennen</translation>
    </message>
    <message>
        <source>Append</source>
        <translation>Anhängen</translation>
    </message>
    <message>
        <source>Suffix:</source>
        <translation>Suffix:</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Write Text</source>
        <translation>Text schreiben</translation>
    </message>
    <message>
        <source>Type Keys</source>
        <translation>Tasten tippen</translation>
    </message>
    <message>
        <source>For terminals over remote desktops, virtual machines and windows that take no paste</source>
        <translation>Für Terminals über Fernzugriff, virtuelle Maschinen und Fenster, die nichts einfügen</translation>
    </message>
    <message>
        <source>Open URL</source>
        <translation>URL öffnen</translation>
    </message>
    <message>
        <source>Restore clipboard after pasting</source>
        <translation>Zwischenablage nach dem Einfügen wiederherstellen</translation>
    </message>
    <message>
        <source>Delay between typed keys (ms)</source>
        <translation>Pause zwischen getippten Tasten (ms)</translation>
    </message>
    <message>
        <source>Example</source>
        <translation>Beispiel</translation>
    </message>
    <message>
        <source>For ID: 11-22-33-44-55-66-77-88-99-00-11-22</source>
        <translation>Für ID: 11-22-33-44-55-66-77-88-99-00-11-22</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>Auslöser</translation>
    </message>
    <message>
        <source>Key Sequence:</source>
        <translation>Tastenkürzel:</translation>
    </message>
    <message>
        <source>To select a new key sequence to trigger scanning, just select the text box above and type in the desired key sequence.</source>
        <translation>Um ein neues Tastenkürzel für das Scannen festzulegen, klicken Sie in das Textfeld oben und drücken Sie das gewünschte Tastenkürzel.</translation>
    </message>
    <message>
        <source>Template:</source>
        <translation>Vorlage:</translation>
    </message>
    <message>
        <source>empty: the ID</source>
        <translation>leer: die ID</translation>
    </message>
    <message>
        <source>Fields in braces take the place of the ID, e.g. {gtin} {serial}; {{ and }} are braces.</source>
        <translation>Felder in geschweiften Klammern treten an die Stelle der ID, z. B. {gtin} {serial}; {{ und }} sind Klammern.</translation>
    </message>
    <message>
        <source>Inserts a field into the template</source>
        <translation>Fügt ein Feld in die Vorlage ein</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Scannen</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Modus:</translation>
    </message>
    <message>
        <source>Single: one tag per press</source>
        <translation>Einzeln: ein Tag pro Tastendruck</translation>
    </message>
    <message>
        <source>Presence: each tag entering the field</source>
        <translation>Präsenz: jeder Tag, der ins Feld kommt</translation>
    </message>
    <message>
        <source>Batch: every tag in the field per press</source>
        <translation>Stapel: alle Tags im Feld pro Tastendruck</translation>
    </message>
    <message>
        <source>Reads for a tag:</source>
        <translation>Lesungen für einen Tag:</translation>
    </message>
    <message>
        <source>Two tags:</source>
        <translation>Zwei Tags:</translation>
    </message>
    <message>
        <source>Refuse the scan</source>
        <translation>Scan ablehnen</translation>
    </message>
    <message>
        <source>Take the nearest tag</source>
        <translation>Den nächsten Tag nehmen</translation>
    </message>
    <message>
        <source>Nearest lead:</source>
        <translation>Vorsprung des nächsten:</translation>
    </message>
    <message>
        <source> % points</source>
        <translation> Prozentpunkte</translation>
    </message>
    <message>
        <source>Gone after:</source>
        <translation>Weg nach:</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Off when idle for:</source>
        <translation>Aus nach Leerlauf von:</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source> min</source>
        <translation> min</translation>
    </message>
    <message>
        <source>Batch time:</source>
        <translation>Stapelzeit:</translation>
    </message>
    <message>
        <source>Reads in a batch:</source>
        <translation>Lesungen im Stapel:</translation>
    </message>
</context>
<context>
    <name>GnomeShortcut</name>
    <message>
        <source>GNOME cannot bind the key sequence %1.</source>
        <translation>GNOME kann das Tastenkürzel %1 nicht belegen.</translation>
    </message>
    <message>
        <source>GNOME&apos;s keyboard shortcut settings are not installed.</source>
        <translation>Die Tastenkürzel-Einstellungen von GNOME sind nicht installiert.</translation>
    </message>
    <message>
        <source>TalvixApp: scan a tag</source>
        <translation>TalvixApp: Tag scannen</translation>
    </message>
    <message>
        <source>GNOME&apos;s settings could not be written.</source>
        <translation>Die Einstellungen von GNOME konnten nicht geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>GnomeShortcutPanel</name>
    <message>
        <source>GNOME keyboard shortcut</source>
        <translation>GNOME-Tastenkürzel</translation>
    </message>
    <message>
        <source>Add to GNOME</source>
        <translation>Zu GNOME hinzufügen</translation>
    </message>
    <message>
        <source>Remove from GNOME</source>
        <translation>Aus GNOME entfernen</translation>
    </message>
    <message>
        <source>GNOME can start the scan on the key sequence above itself, also for programs where the hot-key does not arrive (Wayland).</source>
        <translation>GNOME kann den Scan selbst auf das Tastenkürzel oben starten, auch in Programmen, bei denen das Tastenkürzel nicht ankommt (Wayland).</translation>
    </message>
    <message>
        <source>GNOME runs the scan on %1.</source>
        <translation>GNOME startet den Scan mit %1.</translation>
    </message>
    <message>
        <source>No GNOME shortcut for the scan.</source>
        <translation>Kein GNOME-Tastenkürzel für den Scan.</translation>
    </message>
</context>
<context>
    <name>InstanceClient</name>
    <message>
        <source>No session bus: %1</source>
        <translation>Kein Sitzungsbus: %1</translation>
    </message>
    <message>
        <source>TalvixApp is not running.</source>
        <translation>TalvixApp läuft nicht.</translation>
    </message>
    <message>
        <source>TalvixApp gave no result.</source>
        <translation>TalvixApp hat kein Ergebnis geliefert.</translation>
    </message>
</context>
<context>
    <name>ManualRenderer</name>
    <message>
        <source>TalvixApp - User Manual</source>
        <translation>TalvixApp - Benutzerhandbuch</translation>
    </message>
    <message>
        <source>User Manual</source>
        <translation>Benutzerhandbuch</translation>
    </message>
    <message>
        <source>The chapters that follow are written in English.</source>
        <translation>Die folgenden Kapitel sind in englischer Sprache verfasst.</translation>
    </message>
</context>
<context>
    <name>PlatformFactory</name>
    <message>
        <source>This Wayland desktop (%1) is not served yet: the hot-key and the tag ID output reach only X11 (XWayland) programs. Served are X11 desktops, GNOME, KDE Plasma, and the wlroots compositors sway, labwc, Wayfire and Hyprland.</source>
        <translation>Dieser Wayland-Desktop (%1) wird noch nicht unterstützt: Das Tastenkürzel und die Ausgabe der Tag-ID erreichen nur X11-Programme (XWayland). Unterstützt werden X11-Desktops, GNOME, KDE Plasma und die wlroots-Compositoren sway, labwc, Wayfire und Hyprland.</translation>
    </message>
    <message>
        <source>Unknown desktop backend &quot;%1&quot; in the settings; chosen from the session instead.</source>
        <translation>Unbekanntes Desktop-Backend &quot;%1&quot; in den Einstellungen; stattdessen nach der Sitzung gewählt.</translation>
    </message>
    <message>
        <source>KWin lets TalvixApp send no keys: the tag ID output reaches only X11 (XWayland) programs. TalvixApp&apos;s desktop file must name the program by its full path in Exec and list org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces, as the installed one does.</source>
        <translation>KWin lässt TalvixApp keine Tasten senden: Die Ausgabe der Tag-ID erreicht nur X11-Programme (XWayland). Die Desktop-Datei von TalvixApp muss das Programm in Exec mit vollem Pfad nennen und org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces aufführen, wie es die installierte tut.</translation>
    </message>
</context>
<context>
    <name>PresenceMode</name>
    <message>
        <source>Presence mode switched itself off: the focus moved to another window.</source>
        <translation>Der Präsenzmodus hat sich ausgeschaltet: der Fokus ist in ein anderes Fenster gewechselt.</translation>
    </message>
</context>
<context>
    <name>ProgressView</name>
    <message>
        <source>TalvixApp - Searching for tag</source>
        <translation>TalvixApp - Suche nach Tag</translation>
    </message>
    <message>
        <source>Zelmont - TalvixApp</source>
        <translation>Zelmont - TalvixApp</translation>
    </message>
</context>
<context>
    <name>QzelEpcDecoder</name>
    <message>
        <source>item reference</source>
        <translation>Artikelreferenz</translation>
    </message>
    <message>
        <source>serial reference</source>
        <translation>Seriennummernreferenz</translation>
    </message>
    <message>
        <source>location reference</source>
        <translation>Lokationsreferenz</translation>
    </message>
    <message>
        <source>asset type</source>
        <translation>Anlagentyp</translation>
    </message>
    <message>
        <source>individual asset reference</source>
        <translation>individuelle Anlagenreferenz</translation>
    </message>
    <message>
        <source>document type</source>
        <translation>Dokumenttyp</translation>
    </message>
    <message>
        <source>serial</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>extension</source>
        <translation>Erweiterung</translation>
    </message>
    <message>
        <source>not a valid EPC: it has no bits</source>
        <translation>kein gültiger EPC: Er hat keine Bits</translation>
    </message>
    <message>
        <source>not a valid EPC of the decoded schemes: header %1 is %2, which is not decoded</source>
        <translation>kein gültiger EPC der dekodierten Schemata: Header %1 ist %2, das nicht dekodiert wird</translation>
    </message>
    <message>
        <source>not a valid EPC: header %1 is none of %2</source>
        <translation>kein gültiger EPC: Header %1 ist keines von %2</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation>%1 oder %2</translation>
    </message>
    <message>
        <source>not a valid %1: it has %2 bits (%3 bytes), not %4 bytes</source>
        <translation>kein gültiger %1: Er hat %2 Bits (%3 Bytes), nicht %4 Bytes</translation>
    </message>
    <message>
        <source>not a valid %1: the padding after its %2 bits is not zero</source>
        <translation>kein gültiger %1: Die Auffüllung nach seinen %2 Bits ist nicht null</translation>
    </message>
    <message>
        <source>not a valid %1: %2</source>
        <translation>kein gültiger %1: %2</translation>
    </message>
    <message>
        <source>the %1 must be 0 with partition %2, not %3</source>
        <translation>%1 muss bei Partition %2 0 sein, nicht %3</translation>
    </message>
    <message>
        <source>the %1 %2 is larger than %3 (partition %4)</source>
        <translation>%1 %2 ist größer als %3 (Partition %4)</translation>
    </message>
    <message>
        <source>the %1 has more than %2 characters</source>
        <translation>%1 hat mehr als %2 Zeichen</translation>
    </message>
    <message>
        <source>the %1 holds the character 0x%2, which is not in the GS1 set of 82 characters</source>
        <translation>%1 enthält das Zeichen 0x%2, das nicht im GS1-Zeichensatz der 82 Zeichen ist</translation>
    </message>
    <message>
        <source>the %1 &quot;%2&quot; is followed by bits that are not zero</source>
        <translation>auf %1 &quot;%2&quot; folgen Bits, die nicht null sind</translation>
    </message>
    <message>
        <source>the %1 is empty</source>
        <translation>%1 ist leer</translation>
    </message>
    <message>
        <source>partition %1 is out of range (0 to %2)</source>
        <translation>Partition %1 liegt außerhalb des Bereichs (0 bis %2)</translation>
    </message>
    <message>
        <source>GS1 Company Prefix</source>
        <translation>GS1-Basisnummer</translation>
    </message>
    <message>
        <source>its last %1 bits, which are not allocated, are not zero</source>
        <translation>seine letzten %1 Bits, die nicht vergeben sind, sind nicht null</translation>
    </message>
</context>
<context>
    <name>QzelTidLayout</name>
    <message>
        <source>the TID&apos;s header was not read whole</source>
        <translation>der Header der TID wurde nicht ganz gelesen</translation>
    </message>
    <message>
        <source>the TID has the unknown class 0x%1</source>
        <translation>die TID hat die unbekannte Klasse 0x%1</translation>
    </message>
</context>
<context>
    <name>QzelZelAboutDialog</name>
    <message>
        <source>Version </source>
        <translation>Version </translation>
    </message>
</context>
<context>
    <name>QzelZelAboutDialogClass</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Application Name</source>
        <translation>Anwendungsname</translation>
    </message>
    <message>
        <source>Version 1.00</source>
        <translation>Version 1.00</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;Copyright &amp;#169; Zelmont GmbH. All rights reserved.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;Copyright &amp;#169; Zelmont GmbH. Alle Rechte vorbehalten.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;Zelmont GmbH&lt;/span&gt;&lt;br/&gt;Antennenweg 17&lt;br/&gt;79999 Wellenfeld, Germany&lt;br/&gt;Phone +49 7999 4711-0&lt;br/&gt;&lt;a href=&quot;https://www.zelmont.example&quot;&gt;www.zelmont.example&lt;/a&gt;&lt;br/&gt;&lt;a href=&quot;mailto:info@zelmont.example&quot;&gt;info@zelmont.example&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-weight:700;&quot;&gt;Zelmont GmbH&lt;/span&gt;&lt;br/&gt;Antennenweg 17&lt;br/&gt;79999 Wellenfeld, Deutschland&lt;br/&gt;Telefon +49 7999 4711-0&lt;br/&gt;&lt;a href=&quot;https://www.zelmont.example&quot;&gt;www.zelmont.example&lt;/a&gt;&lt;br/&gt;&lt;a href=&quot;mailto:info@zelmont.example&quot;&gt;info@zelmont.example&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Licenses</source>
        <translation>Lizenzen</translation>
    </message>
    <message>
        <source>Dsiclaimer</source>
        <translation>Haftungsausschluss</translation>
    </message>
    <message>
        <source>THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS &quot;AS IS&quot; AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED.</source>
        <translation>DIESE SOFTWARE WIRD VON DEN URHEBERRECHTSINHABERN UND MITWIRKENDEN „WIE SIE IST“ ZUR VERFÜGUNG GESTELLT. JEDE AUSDRÜCKLICHE ODER STILLSCHWEIGENDE GEWÄHRLEISTUNG, EINSCHLIESSLICH DER STILLSCHWEIGENDEN GEWÄHRLEISTUNG DER MARKTGÄNGIGKEIT UND DER EIGNUNG FÜR EINEN BESTIMMTEN ZWECK, WIRD AUSGESCHLOSSEN.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>RecentScansModel</name>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Grund</translation>
    </message>
</context>
<context>
    <name>RecentScansWindow</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Send again</source>
        <translation>Erneut &amp;senden</translation>
    </message>
    <message>
        <source>&amp;Export CSV…</source>
        <translation>CSV &amp;exportieren…</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>Recent scans</source>
        <translation>Letzte Scans</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>The journal is switched off in the settings (Journal/Enabled): scans are not recorded.</source>
        <translation>Das Protokoll ist in den Einstellungen ausgeschaltet (Journal/Enabled): Scans werden nicht aufgezeichnet.</translation>
    </message>
    <message>
        <source>The journal is off: scans are not recorded.</source>
        <translation>Das Protokoll ist aus: Scans werden nicht aufgezeichnet.</translation>
    </message>
    <message>
        <source>Copied %1.</source>
        <translation>%1 kopiert.</translation>
    </message>
    <message numerus="yes">
        <source>Copied %n IDs.</source>
        <translation>
            <numerusform>%n ID kopiert.</numerusform>
            <numerusform>%n IDs kopiert.</numerusform>
        </translation>
    </message>
    <message>
        <source>The desktop kept the keyboard focus with this window: nothing was sent.</source>
        <translation>Die Arbeitsumgebung hat den Tastaturfokus bei diesem Fenster gelassen: nichts wurde gesendet.</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n scans to %1.</source>
        <translation>
            <numerusform>%n Scan nach %1 exportiert.</numerusform>
            <numerusform>%n Scans nach %1 exportiert.</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete every entry of the journal?</source>
        <translation>Alle Einträge des Protokolls löschen?</translation>
    </message>
    <message>
        <source>The journal could not be cleared.</source>
        <translation>Das Protokoll konnte nicht geleert werden.</translation>
    </message>
</context>
<context>
    <name>ScanController</name>
    <message>
        <source>Could not find a Zelmont UHF RFID reader.</source>
        <translation>Es wurde kein Zelmont-UHF-RFID-Lesegerät gefunden.</translation>
    </message>
    <message>
        <source>Could not establish the communication to the reader.</source>
        <translation>Die Verbindung zum Lesegerät konnte nicht aufgebaut werden.</translation>
    </message>
    <message>
        <source>Could not communication with the reader.</source>
        <translation>Mit dem Lesegerät konnte nicht kommuniziert werden.</translation>
    </message>
    <message>
        <source>Could not connect to reader.</source>
        <translation>Keine Verbindung zum Lesegerät möglich.</translation>
    </message>
    <message>
        <source>Reader is of wrong type.</source>
        <translation>Das Lesegerät hat den falschen Typ.</translation>
    </message>
    <message>
        <source>Could not start scanning.</source>
        <translation>Der Scanvorgang konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Timeout while scanning for tag.</source>
        <translation>Zeitüberschreitung bei der Suche nach einem Tag.</translation>
    </message>
    <message>
        <source>One tag was not clearly identified.</source>
        <translation>Ein Tag wurde nicht eindeutig erkannt.</translation>
    </message>
    <message>
        <source>Detected at least two tags. No clear search possible.</source>
        <translation>Mindestens zwei Tags erkannt. Keine eindeutige Suche möglich.</translation>
    </message>
    <message>
        <source>Presence mode switched itself off: no new tag for %1 minutes.</source>
        <translation>Der Präsenzmodus hat sich ausgeschaltet: seit %1 Minuten kein neuer Tag.</translation>
    </message>
    <message>
        <source>Detected %1 tags, none clearly the nearest. No clear search possible.</source>
        <translation>%1 Tags erkannt, keiner eindeutig der nächste. Keine eindeutige Suche möglich.</translation>
    </message>
    <message>
        <source>No tag was read often enough.</source>
        <translation>Kein Tag wurde oft genug gelesen.</translation>
    </message>
</context>
<context>
    <name>ScanJournal</name>
    <message>
        <source>No scan has been recorded yet.</source>
        <translation>Es wurde noch kein Scan aufgezeichnet.</translation>
    </message>
    <message>
        <source>The scan journal %1 cannot be read.</source>
        <translation>Das Scan-Journal %1 kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The scan journal %1 could not be read. It has been moved to %2 and a new one started.</source>
        <translation>Das Scan-Journal %1 konnte nicht gelesen werden. Es wurde nach %2 verschoben und ein neues angelegt.</translation>
    </message>
    <message>
        <source>The scan journal %1 cannot be written (%2).
Scans go on; they are no longer recorded.</source>
        <translation>Das Scan-Journal %1 kann nicht geschrieben werden (%2).
Scans laufen weiter, werden aber nicht mehr aufgezeichnet.</translation>
    </message>
</context>
<context>
    <name>TagTemplate</name>
    <message>
        <source>%1 is not hexadecimal</source>
        <translation>%1 ist nicht hexadezimal</translation>
    </message>
    <message>
        <source>The output template has a &apos;}&apos; without its &apos;{&apos; (write &apos;}}&apos; for a brace).</source>
        <translation>Die Ausgabevorlage hat ein &apos;}&apos; ohne sein &apos;{&apos; (für eine Klammer &apos;}}&apos; schreiben).</translation>
    </message>
    <message>
        <source>The output template has a &apos;{&apos; without its &apos;}&apos; (write &apos;{{&apos; for a brace).</source>
        <translation>Die Ausgabevorlage hat ein &apos;{&apos; ohne sein &apos;}&apos; (für eine Klammer &apos;{{&apos; schreiben).</translation>
    </message>
    <message>
        <source>The output template has an unknown field {%1}.</source>
        <translation>Die Ausgabevorlage hat ein unbekanntes Feld {%1}.</translation>
    </message>
    <message>
        <source>The tag&apos;s EPC holds no GS1 identity for {%1}: %2</source>
        <translation>Der EPC des Tags enthält keine GS1-Identität für {%1}: %2</translation>
    </message>
    <message>
        <source>The tag holds no GTIN: it is not an SGTIN (header 0x%1, %2)</source>
        <translation>Der Tag enthält keine GTIN: Er ist keine SGTIN (Header 0x%1, %2)</translation>
    </message>
    <message>
        <source>The tag holds no serial: it is not an SGTIN, GRAI, GDTI or GID (header 0x%1, %2)</source>
        <translation>Der Tag enthält keine Seriennummer: Er ist keine SGTIN, GRAI, GDTI oder GID (Header 0x%1, %2)</translation>
    </message>
    <message>
        <source>The tag holds no SSCC: it is not an SSCC (header 0x%1, %2)</source>
        <translation>Der Tag enthält keine SSCC: Er ist keine SSCC (Header 0x%1, %2)</translation>
    </message>
    <message>
        <source>The tag holds no GLN: it is not an SGLN (header 0x%1, %2)</source>
        <translation>Der Tag enthält keine GLN: Er ist keine SGLN (Header 0x%1, %2)</translation>
    </message>
    <message>
        <source>The tag holds no GRAI: it is not a GRAI (header 0x%1, %2)</source>
        <translation>Der Tag enthält keine GRAI: Er ist keine GRAI (Header 0x%1, %2)</translation>
    </message>
    <message>
        <source>The tag holds no GIAI: it is not a GIAI (header 0x%1, %2)</source>
        <translation>Der Tag enthält keine GIAI: Er ist keine GIAI (Header 0x%1, %2)</translation>
    </message>
    <message>
        <source>The tag holds no GS1 element string: a %2 is no GS1 key (header 0x%1)</source>
        <translation>Der Tag enthält keinen GS1-Element-String: Eine %2 ist kein GS1-Schlüssel (Header 0x%1)</translation>
    </message>
    <message>
        <source>The tag&apos;s TID was not read.</source>
        <translation>Die TID des Tags wurde nicht gelesen.</translation>
    </message>
</context>
<context>
    <name>TalvixAppService</name>
    <message>
        <source>TalvixApp has ended.</source>
        <translation>TalvixApp wurde beendet.</translation>
    </message>
    <message>
        <source>A scan is already running.</source>
        <translation>Es läuft bereits ein Scan.</translation>
    </message>
    <message>
        <source>The last ID is being sent again already.</source>
        <translation>Die letzte ID wird bereits erneut gesendet.</translation>
    </message>
    <message>
        <source>TalvixApp is still starting.</source>
        <translation>TalvixApp startet noch.</translation>
    </message>
    <message>
        <source>Presence mode could not be switched on.</source>
        <translation>Der Präsenzmodus konnte nicht eingeschaltet werden.</translation>
    </message>
</context>
<context>
    <name>TalvixHelper</name>
    <message>
        <source>TalvixApp</source>
        <translation>TalvixApp</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;right&quot;&gt;&lt;span style=&quot; font-size:28pt;&quot;&gt;Zelmont&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;right&quot;&gt;Talvix App&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;right&quot;&gt;&lt;span style=&quot; font-size:28pt;&quot;&gt;Zelmont&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;right&quot;&gt;Talvix App&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Could not register hotkey </source>
        <translation>Das Tastenkürzel konnte nicht registriert werden: </translation>
    </message>
    <message>
        <source>Hotkey %1 works again.</source>
        <translation>Das Tastenkürzel %1 funktioniert wieder.</translation>
    </message>
    <message>
        <source>The keyboard layout has no key for it.</source>
        <translation>Die Tastaturbelegung hat keine Taste dafür.</translation>
    </message>
    <message>
        <source>Please set an other hotkey to trigger scanning.</source>
        <translation>Bitte legen Sie ein anderes Tastenkürzel zum Scannen fest.</translation>
    </message>
    <message>
        <source>User Manual</source>
        <translation>Benutzerhandbuch</translation>
    </message>
    <message>
        <source>Could not open User Manual. Please ensure that a PDF reader is installed!</source>
        <translation>Das Benutzerhandbuch konnte nicht geöffnet werden. Bitte stellen Sie sicher, dass ein PDF-Betrachter installiert ist!</translation>
    </message>
    <message>
        <source>Do you want to set an other hotkey to trigger scanning?</source>
        <translation>Möchten Sie ein anderes Tastenkürzel zum Scannen festlegen?</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Reader detected and connected.
Application can now be used.</source>
        <translation>Lesegerät erkannt und verbunden.
Die Anwendung ist jetzt bereit.</translation>
    </message>
    <message>
        <source>The reader is plugged in, but you may not open its port %1.
Install the package&apos;s udev rule for the reader or join the dialout group, then plug the reader in again.</source>
        <translation>Das Lesegerät ist angeschlossen, aber Sie dürfen seinen Anschluss %1 nicht öffnen.
Installieren Sie die udev-Regel des Pakets für das Lesegerät oder treten Sie der Gruppe dialout bei und schließen Sie das Lesegerät dann erneut an.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>No reader connected.
Can not scan for tags.</source>
        <translation>Kein Lesegerät verbunden.
Es kann nicht nach Tags gesucht werden.</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>Opened the URL </source>
        <translation>Geöffnete URL: </translation>
    </message>
    <message>
        <source>Could not open the URL </source>
        <translation>Die URL konnte nicht geöffnet werden: </translation>
    </message>
    <message>
        <source>Successfully scanned the tag: </source>
        <translation>Tag erfolgreich gescannt: </translation>
    </message>
    <message>
        <source>Could not forward tag Id to application!</source>
        <translation>Die Tag-ID konnte nicht an die Anwendung übergeben werden!</translation>
    </message>
    <message>
        <source>Lost connection to reader.
Application can not scan for tags.</source>
        <translation>Verbindung zum Lesegerät verloren.
Es kann nicht nach Tags gesucht werden.</translation>
    </message>
    <message>
        <source>EN_UM - TalvixApp - User Manual.pdf</source>
        <translation>DE_UM - TalvixApp - Benutzerhandbuch.pdf</translation>
    </message>
    <message>
        <source>On this desktop the compositor owns every key: bind the hot-key there to the command talvixapp --scan, on sway with the line
%1
in ~/.config/sway/config.</source>
        <translation>Auf diesem Desktop gehören alle Tasten dem Compositor: Legen Sie das Tastenkürzel dort auf den Befehl talvixapp --scan, bei sway mit der Zeile
%1
in ~/.config/sway/config.</translation>
    </message>
    <message>
        <source>On KDE Plasma the hot-key is a global shortcut of the desktop: the key set here is offered to it once; change it later in System Settings, Shortcuts, talvixapp, &quot;Scan a tag&quot;.</source>
        <translation>Unter KDE Plasma ist das Tastenkürzel ein globales Kürzel des Desktops: Die hier eingestellte Taste wird ihm einmal angeboten; ändern Sie sie später in den Systemeinstellungen unter Kurzbefehle, talvixapp, &quot;Scan a tag&quot;.</translation>
    </message>
    <message>
        <source>On GNOME the desktop owns every key: make the hot-key a custom shortcut running the command talvixapp --scan in Settings, Keyboard, Keyboard Shortcuts, Custom Shortcuts. GNOME keeps Ctrl+Alt+F1 to F12 for itself.</source>
        <translation>Unter GNOME gehören alle Tasten dem Desktop: Richten Sie das Tastenkürzel als eigenes Tastenkürzel mit dem Befehl talvixapp --scan ein, unter Einstellungen, Tastatur, Tastaturkürzel, Eigene Tastenkürzel. GNOME behält Strg+Alt+F1 bis F12 für sich.</translation>
    </message>
    <message>
        <source>The desktop or another program refused it; it is tried again.</source>
        <translation>Der Desktop oder ein anderes Programm hat sie abgelehnt; sie wird wieder versucht.</translation>
    </message>
    <message>
        <source>The desktop&apos;s shortcut service gave it up.</source>
        <translation>Der Kurzbefehl-Dienst des Desktops hat sie aufgegeben.</translation>
    </message>
    <message>
        <source>The desktop&apos;s shortcut service did not confirm it; it is asked for again.</source>
        <translation>Der Kurzbefehl-Dienst des Desktops hat sie nicht bestätigt; sie wird erneut angefragt.</translation>
    </message>
    <message>
        <source>The settings file %1 could not be read.
The program runs on its default settings and leaves the file as it is.</source>
        <translation>Die Einstellungsdatei %1 konnte nicht gelesen werden.
Das Programm läuft mit seinen Standardeinstellungen und lässt die Datei unverändert.</translation>
    </message>
    <message>
        <source>The settings file %1 could not be written.
Changed settings are lost when the program ends.</source>
        <translation>Die Einstellungsdatei %1 konnte nicht geschrieben werden.
Geänderte Einstellungen gehen beim Beenden des Programms verloren.</translation>
    </message>
    <message>
        <source>The reader refused the attenuation %1 of the settings (Scan/Attenuation).
Can not scan for tags.</source>
        <translation>Das Lesegerät hat die Dämpfung %1 der Einstellungen (Scan/Attenuation) abgelehnt.
Es kann nicht nach Tags gesucht werden.</translation>
    </message>
    <message>
        <source>These values in the settings file %1 cannot work:
%2
Change them in the settings dialog.</source>
        <translation>Diese Werte in der Einstellungsdatei %1 können nicht funktionieren:
%2
Ändern Sie sie im Einstellungsdialog.</translation>
    </message>
    <message>
        <source>A scan is running.</source>
        <translation>Ein Scan läuft.</translation>
    </message>
    <message>
        <source>Presence mode on: tags entering the field are handed out.</source>
        <translation>Präsenzmodus an: Tags, die in das Feld kommen, werden ausgegeben.</translation>
    </message>
    <message>
        <source>Presence mode off.</source>
        <translation>Präsenzmodus aus.</translation>
    </message>
    <message>
        <source>%1 tags</source>
        <translation>%1 Tags</translation>
    </message>
    <message>
        <source>There is no ID to send again.</source>
        <translation>Es gibt keine ID, die erneut gesendet werden könnte.</translation>
    </message>
    <message>
        <source>The scan journal is switched off in the settings (Journal/Enabled).</source>
        <translation>Das Scan-Journal ist in den Einstellungen ausgeschaltet (Journal/Enabled).</translation>
    </message>
    <message>
        <source>No scan has been handed out yet.</source>
        <translation>Es wurde noch kein Scan übergeben.</translation>
    </message>
    <message>
        <source>The last ID is being sent again already.</source>
        <translation>Die letzte ID wird bereits erneut gesendet.</translation>
    </message>
</context>
<context>
    <name>TidReader</name>
    <message>
        <source>The tag&apos;s TID could not be read: the reader gave no result within the scan&apos;s time-out.</source>
        <translation>Die TID des Tags konnte nicht gelesen werden: Der Leser lieferte innerhalb der Zeitgrenze des Scans kein Ergebnis.</translation>
    </message>
    <message>
        <source>The tag&apos;s TID could not be read: the reader gave %1 bytes for %2 words.</source>
        <translation>Die TID des Tags konnte nicht gelesen werden: Der Leser lieferte %1 Bytes für %2 Wörter.</translation>
    </message>
    <message>
        <source>The tag&apos;s TID is of no use: %1.</source>
        <translation>Die TID des Tags ist nicht verwendbar: %1.</translation>
    </message>
    <message>
        <source>the reader did not answer in time</source>
        <translation>der Leser hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>the connection to the reader is gone</source>
        <translation>die Verbindung zum Leser ist weg</translation>
    </message>
    <message>
        <source>the reader reported the tag status 0xA%1</source>
        <translation>der Leser meldete den Tag-Status 0xA%1</translation>
    </message>
    <message>
        <source>the reader answered with an error</source>
        <translation>der Leser antwortete mit einem Fehler</translation>
    </message>
    <message>
        <source>The tag&apos;s TID could not be read: %1.</source>
        <translation>Die TID des Tags konnte nicht gelesen werden: %1.</translation>
    </message>
</context>
<context>
    <name>TrayIconManager</name>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>&amp;User Manual</source>
        <translation>&amp;Benutzerhandbuch</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Scan &amp;now</source>
        <translation>Jetzt &amp;scannen</translation>
    </message>
    <message>
        <source>Send &amp;last ID again</source>
        <translation>&amp;Letzte ID erneut senden</translation>
    </message>
    <message>
        <source>&amp;Recent scans…</source>
        <translation>Letzte Sca&amp;ns…</translation>
    </message>
    <message>
        <source>Reader: searching</source>
        <translation>Lesegerät: wird gesucht</translation>
    </message>
    <message>
        <source>Reader: connected on %1</source>
        <translation>Lesegerät: verbunden an %1</translation>
    </message>
    <message>
        <source>Reader: found on %1, which you may not open</source>
        <translation>Lesegerät: an %1 gefunden, das Sie nicht öffnen dürfen</translation>
    </message>
    <message>
        <source>Hot-key: %1</source>
        <translation>Tastenkürzel: %1</translation>
    </message>
    <message>
        <source>Hot-key %1 does not work: %2</source>
        <translation>Tastenkürzel %1 funktioniert nicht: %2</translation>
    </message>
    <message>
        <source>Last ID: none yet</source>
        <translation>Letzte ID: noch keine</translation>
    </message>
    <message>
        <source>Last ID: %1</source>
        <translation>Letzte ID: %1</translation>
    </message>
    <message>
        <source>Presence mode: tags entering the field are handed out</source>
        <translation>Präsenzmodus: Tags, die in das Feld kommen, werden ausgegeben</translation>
    </message>
    <message>
        <source>&amp;Presence mode</source>
        <translation>&amp;Präsenzmodus</translation>
    </message>
</context>
</TS>
