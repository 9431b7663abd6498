// The page: sign-in, then the criteria of the patient record sheet and its four outputs.
import { get, onSessionLost, post, setCsrfToken } from './api.js';
import { createCodeListFilters } from './codelists.js';
import { clearMessages, showError } from './fieldmessages.js';
import { PatientField } from './patient.js';
import { endPreview, ReportRunner } from './reports.js';
import { SignInForm } from './signin.js';

const element = (id) => document.getElementById(id);

const branch = element('filial');
const start = element('de');
const end = element('ate');
const layout = element('modelo');

const readCriteria = () => ({
    filial: branch.value,
    paciente: patient.value,
    de: start.value.trim(),
    ate: end.value.trim(),
});

const patient = new PatientField(() => branch.value, (from, to) => {
    start.value = from;
    end.value = to;
});
const filters = createCodeListFilters(readCriteria);
const filterValues = () => Object.fromEntries(filters.map((filter) => [filter.list, filter.value]));
new ReportRunner([...document.querySelectorAll('button[data-formato]')], () => ({
    ...readCriteria(),
    modelo: layout.value,
    ...filterValues(),
}));
const signIn = new SignInForm(resume);

function fillSelect(select, options) {
    select.replaceChildren(...options.map(({ value, text }) => new Option(text, value)));
}

/** Opens the criteria on the server's session (with its default branch), else the sign-in. */
function resume() {
    return get('/api/sessao').then(enter, (error) => signIn.show(error.status === 401 ? '' : error.message));
}

async function enter(session) {
    setCsrfToken(session.csrf);
    let branches;
    let layouts;
    try {
        [branches, layouts] = await Promise.all([get('/api/filiais'), get('/api/modelos')]);
    } catch (error) {
        if (error.status !== 401)
            signIn.show(error.message);
        return;
    }
    fillSelect(branch, branches.filiais.map((b) => ({ value: b.codigo, text: `${b.codigo} – ${b.nome}` })));
    fillSelect(layout, layouts.modelos.map((m) => ({ value: m.codigo, text: `${m.codigo} – ${m.titulo}` })));
    if (session.filial && branches.filiais.some((b) => b.codigo === session.filial))
        branch.value = session.filial;
    element('nome-operador').textContent = `${session.nome || session.operador} (${session.operador})`;
    signIn.hide();
    element('operador-conectado').hidden = false;
    element('ficha').hidden = false;
    branch.focus();
}

/** Takes every criterion and result off the page, then asks for a new sign-in. */
function leave(reason) {
    setCsrfToken('');
    element('ficha').reset();
    patient.clear();
    filters.forEach((filter) => filter.reset());
    clearMessages();
    endPreview();
    element('andamento').textContent = '';
    element('ficha').hidden = true;
    element('operador-conectado').hidden = true;
    signIn.show(reason);
}

onSessionLost((error) => leave(error.message || 'Sua sessão terminou. Entre de novo.'));

branch.addEventListener('change', () => {
    clearMessages();
    patient.clearResults();
    patient.validate();
});

element('sair').addEventListener('click', async () => {
    try {
        await post('/api/sair');
    } catch (error) {
        if (error.status !== 401) {
            showError(error);
            return;
        }
    }
    leave('Sessão encerrada.');
});

resume();
