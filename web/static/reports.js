// A report request: queued on the server, followed until it is done (with its progress), then
// shown in a tab of its own by the browser's PDF viewer, or downloaded. The server's own
// messages are shown as they come.
import { get, post, reportFileUrl } from './api.js';
import { clearMessages, showError, showMessage } from './fieldmessages.js';

// A sheet is often ready in a tenth of a second: ask soon, then less and less often.
const firstPollMilliseconds = 25;
const longestPollMilliseconds = 400;

const element = (id) => document.getElementById(id);
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

function download(url) {
    const link = document.createElement('a');
    link.href = url;
    link.download = '';
    document.body.append(link);
    link.click();
    link.remove();
}

const viewerName = 'ficha-visualizacao';
let lastViewer = null;

/**
 * The tab the preview goes to, opened while the press still counts as the user's, so that no
 * pop-up blocker stops it; null where the browser refused one.
 */
function openViewer() {
    const viewer = window.open('', viewerName);
    lastViewer = viewer;
    if (viewer) {
        viewer.document.title = 'Ficha de Paciente';
        viewer.document.body.textContent = 'Gerando a Ficha de Paciente…';
    }
    return viewer;
}

/** Shows the PDF in the viewer tab, and a link to it on the page for a refused or closed tab. */
function showPreview(viewer, url) {
    viewer?.location.replace(url);
    element('abrir-pdf').href = url;
    element('visualizacao').hidden = false;
}

function hidePreview() {
    element('visualizacao').hidden = true;
    element('abrir-pdf').removeAttribute('href');
}

/** Closes the preview's tab too, so that no sheet stays on screen after the session. */
export function endPreview() {
    lastViewer?.close();
    lastViewer = null;
    hidePreview();
}

const stateText = {
    fila: 'Aguardando a vez no servidor…',
    andamento: 'Gerando o relatório…',
};

/** Follows report id until the server says it is finished; resolves to its last status. */
async function finished(id) {
    const progress = element('andamento');
    for (let wait = firstPollMilliseconds; ; wait = Math.min(wait * 1.5, longestPollMilliseconds)) {
        const status = await get(`/api/relatorios/${encodeURIComponent(id)}`);
        if (status.estado !== 'fila' && status.estado !== 'andamento')
            return status;
        progress.textContent = status.progresso || stateText[status.estado];
        await pause(wait);
    }
}

export class ReportRunner {
    constructor(buttons, readRequest) {
        this.buttons = buttons;
        this.readRequest = readRequest;
        for (const button of buttons)
            button.addEventListener('click', () => this.run(button.dataset.formato, button.dataset.destino));
    }

    // Marked busy, never disabled: a disabled button drops the focus to the page's body, and
    // she would have to find her place again after every report.
    setBusy(busy) {
        this.busy = busy;
        for (const button of this.buttons)
            button.setAttribute('aria-disabled', String(busy));
        this.buttons[0].closest('.grupo').setAttribute('aria-busy', String(busy));
    }

    async run(format, destination) {
        if (this.busy)
            return;
        const viewer = destination === 'visualizar' ? openViewer() : null;
        clearMessages();
        hidePreview();
        const progress = element('andamento');
        progress.textContent = 'Enviando o pedido…';
        this.setBusy(true);
        try {
            const { id } = await post('/api/relatorios', { ...this.readRequest(), formato: format });
            const status = await finished(id);
            progress.textContent = status.estado === 'pronto' ? 'Relatório pronto.' : '';
            this.deliver(id, status, destination, viewer);
        } catch (error) {
            progress.textContent = '';
            viewer?.close();
            showError(error);
        } finally {
            this.setBusy(false);
        }
    }

    deliver(id, status, destination, viewer) {
        if (status.estado === 'erro') {
            viewer?.close();
            showMessage(status.erro, status.campo);
            return;
        }
        // An empty period still has the layout's no-data page, which a preview shows; the
        // message goes beside the period, where the mending is done.
        if (status.estado === 'vazio')
            showMessage(status.erro, status.campo || 'de');
        if (destination === 'visualizar')
            showPreview(viewer, reportFileUrl(id, false));
        else if (status.estado === 'pronto')
            download(reportFileUrl(id, true));
    }
}
