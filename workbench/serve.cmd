@echo off
rem Starts the workbench on Windows from the release folder:
rem   workbench\serve.cmd [--port N] *.gau
rem then open the address it prints. Needs Node.js 20 or later.
node "%~dp0server.mjs" --bench "%~dp0..\bench\gaugebench.exe" %*
