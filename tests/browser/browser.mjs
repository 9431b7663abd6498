// Debian's Chromium, headless, driven by puppeteer-core; never a downloaded browser.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

/**
 * Starts Chromium on a new empty profile. certificatePin is the only certificate it accepts
 * beyond its own trust store: the test server's, made by a throwaway CA.
 */
export async function launchBrowser(certificatePin) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ntr-chromium-'));
    const args = [
        '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        // Without these it keeps trying hosts that a closed network refuses.
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        `--user-data-dir=${profile}`,
        `--ignore-certificate-errors-spki-list=${certificatePin}`,
        '--lang=pt-BR',
    ];
    // Chromium's sandbox cannot start as root.
    if (process.getuid?.() === 0)
        args.push('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath: process.env.NTR_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args,
    });
    browser.once('disconnected', () => fs.rmSync(profile, { recursive: true, force: true }));
    return browser;
}
