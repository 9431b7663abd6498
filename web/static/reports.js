// A report request: queued on the server, followed until it is done (with its progress), then
// shown in the page, or downloaded. The server's own messages are shown as they come.
import { get, post, reportFileUrl } from './api.js';
import { clearMessages, showError, showMessage } from './fieldmessages.js';

// Unanswered looks are tried again after a moment, a few times, before she is told.
const retryMilliseconds = 400;
const unansweredLooks = 15;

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

// The sheet is shown in the page as pictures of its pages, which every device shows and
// prints alike; the PDF itself stays one link away, for a tab of its own.
const pages = element('paginas');

async function showPreview(id, url, takeFocus) {
    const { paginas: count } = await get(`/api/relatorios/${encodeURIComponent(id)}/paginas`);
    // Sharp on this screen, within what the server draws.
    const width = Math.min(2400, Math.round(pages.clientWidth * (window.devicePixelRatio || 1)) || 1240);
    const images = [];
    for (let number = 1; number <= count; number++) {
        const image = document.createElement('img');
        image.className = 'pagina-ficha';
        image.alt = `Página ${number} de ${count}`;
        image.loading = number <= 2 ? 'eager' : 'lazy';
        image.src = `/api/relatorios/${encodeURIComponent(id)}/paginas/${number}?largura=${width}`;
        images.push(image);
    }
    pages.replaceChildren(...images);
    element('paginas-visualizacao').textContent = count === 1 ? '1 página.' : `${count} páginas.`;
    element('abrir-pdf').href = url;
    element('visualizacao').hidden = false;
    if (takeFocus) {
        element('titulo-visualizacao').focus({ preventScroll: true });
        element('visualizacao').scrollIntoView({ block: 'start' });
    }
}

/** Takes the sheet off the page, so that no patient's sheet stays after the session. */
export function endPreview() {
    element('visualizacao').hidden = true;
    pages.replaceChildren();
    element('paginas-visualizacao').textContent = '';
    element('abrir-pdf').removeAttribute('href');
}

// A page not yet scrolled to is not loaded yet; printing waits for every one.
async function printPreview() {
    const images = [...pages.querySelectorAll('img')];
    for (const image of images)
        image.loading = 'eager';
    await Promise.all(images.map((image) => image.decode().catch(() => {})));
    window.print();
}

element('imprimir').addEventListener('click', () => printPreview());
element('fechar-visualizacao').addEventListener('click', () => {
    endPreview();
    document.querySelector('button[data-destino="visualizar"]').focus();
});

const stateText = {
    fila: 'Aguardando a vez no servidor…',
    andamento: 'Gerando o relatório…',
};

/** Follows report id until the server says it is finished; resolves to its last status. */
async function finished(id) {
    const progress = element('andamento');
    let unanswered = 0;
    let seen = null;
    for (;;) {
        let status;
        try {
            // Told which status it has seen, the server answers when the next one comes: the
            // page hears of a finished report at once and asks again at once otherwise.
            const query = seen ? `?marca=${encodeURIComponent(seen)}` : '';
            status = await get(`/api/relatorios/${encodeURIComponent(id)}${query}`);
            unanswered = 0;
        } catch (error) {
            // Behind a balancer, the ntr-web that made the report may have just stopped: the
            // next look goes to another, which says what became of it.
            if (error.status !== 0 || ++unanswered > unansweredLooks)
                throw error;
            await pause(retryMilliseconds);
            continue;
        }
        if (status.estado !== 'fila' && status.estado !== 'andamento')
            return status;
        progress.textContent = status.progresso || (status.posicao
            ? `Aguardando a vez no servidor (${status.posicao}º na fila)…` : stateText[status.estado]);
        seen = status.marca;
    }
}

/** " Há consultas de A a B." for the request's patient, or nothing when that cannot be said. */
async function daysTold({ filial, paciente }) {
    try {
        const { primeira, ultima } = await post('/api/consultas', { filial, paciente });
        if (!primeira)
            return '';
        return primeira === ultima ? ` Há consulta em ${primeira}.` : ` Há consultas de ${primeira} a ${ultima}.`;
    } catch {
        return '';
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
        clearMessages();
        endPreview();
        const progress = element('andamento');
        progress.textContent = 'Enviando o pedido…';
        this.setBusy(true);
        try {
            const { id } = await post('/api/relatorios', { ...this.readRequest(), formato: format });
            const status = await finished(id);
            progress.textContent = status.estado === 'pronto' ? 'Relatório pronto.' : '';
            await this.deliver(id, status, destination);
        } catch (error) {
            progress.textContent = '';
            showError(error);
        } finally {
            this.setBusy(false);
        }
    }

    async deliver(id, status, destination) {
        if (status.estado === 'erro') {
            showMessage(status.erro, status.campo);
            return;
        }
        // An empty period still has the layout's no-data page, which a preview shows; the
        // message goes beside the period, where the mending is done, with the days she has.
        if (status.estado === 'vazio')
            showMessage(`${status.erro}${await daysTold(this.readRequest())}`, status.campo || 'de');
        if (destination === 'visualizar')
            await showPreview(id, reportFileUrl(id, false), status.estado === 'pronto');
        else if (status.estado === 'pronto')
            download(reportFileUrl(id, true));
    }
}
