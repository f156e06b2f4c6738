@ECHO OFF
REM Starts the KV client; the link-support driver is loaded by AUTOEXEC.BAT.
KVNET /PS=SERVER1
